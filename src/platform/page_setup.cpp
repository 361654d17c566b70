/*
 * Holds one page layout for the whole program run: A4 portrait with 20 mm margins until it is
 * replaced, and it is handed to each printer before printing.
 */
#include "platform/page_setup.h"

#include <QPrinter>

namespace tarnu {
namespace {

QPageLayout& current() {
    static QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                              QPageLayout::Millimeter);
    return layout;
}

} // namespace

const QPageLayout& pageSetupLayout() { return current(); }

void setPageSetupLayout(const QPageLayout& layout) {
    // An invalid layout is ignored, and the previous one stays in effect.
    if (layout.isValid()) current() = layout;
}

void applyPageSetup(QPrinter& printer) { printer.setPageLayout(current()); }

} // namespace tarnu
