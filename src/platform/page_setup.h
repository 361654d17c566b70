#pragma once
/// The paper, orientation and margins chosen in Page Setup, kept until the program ends.
/// Every print and print preview of images and charts starts from them.
#include <QPageLayout>

class QPrinter;

namespace tarnu {

/// A4 portrait with 20 mm margins until Page Setup chooses others.
const QPageLayout& pageSetupLayout();
void setPageSetupLayout(const QPageLayout& layout);
/// Gives a printer the Page Setup's paper, orientation and margins.
void applyPageSetup(QPrinter& printer);

} // namespace tarnu
