#include "display/ui/palette_frame.h"

#include "display/palette_doc.h"
#include "display/ui/palette_form.h"
#include "display/ui/palette_view.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace tarnu {

CPaletteFrame::CPaletteFrame(CPaletteDoc& doc, StatusPanes* panes, QWidget* parent) : QWidget(parent), m_doc(doc) {
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setChildrenCollapsible(false);
    m_form = new CPaletteForm;
    m_view = new CPaletteView(doc, panes);
    m_view->setObjectName("grid");
    m_splitter->addWidget(m_form);
    m_splitter->addWidget(m_view);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    connect(m_form, &CPaletteForm::updateRequested, m_view, &CPaletteView::updateWithColours);
    // Activating the window puts the focus on the grid, which sets up the status bar.
    setFocusProxy(m_view);
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
    resize(560, 420);
}

CommandTarget* CPaletteFrame::activeViewTarget() { return m_view; }

} // namespace tarnu
