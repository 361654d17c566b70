#include "display/ui/palette_frame.h"

#include "display/palette_doc.h"
#include "display/ui/palette_form.h"
#include "display/ui/palette_view.h"

#include <QApplication>
#include <QMdiSubWindow>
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
    // The status bar shows the grid's selection whenever anything in the window has the focus
    // (the grid takes it itself; a field of the picker does not set the panes up).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != m_view && isAncestorOf(now)) m_view->setupPanes();
    });
    setFocusProxy(m_view);
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
    resize(640, 520);
}

void CPaletteFrame::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_firstShow) return;
    m_firstShow = false;
    // A new window starts with the grid in charge of the keys and the status bar, and the
    // status bar follows the window each time it becomes the active one, focus or not.
    m_view->setFocus(Qt::OtherFocusReason);
    m_view->setupPanes();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
            if (now & Qt::WindowActive) m_view->setupPanes();
        });
}

CommandTarget* CPaletteFrame::activeViewTarget() { return m_view; }

} // namespace tarnu
