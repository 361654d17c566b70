#pragma once
/// `CPaletteFrame`: the window of a palette document, split into the colour picker
/// (`CPaletteForm`) on top and the grid (`CPaletteView`) below; the form's Update goes to the
/// grid's selection. Commands go to the grid.
#include "platform/command.h"

#include <QWidget>

class QSplitter;

namespace tarnu {

class CPaletteDoc;
class CPaletteForm;
class CPaletteView;

class CPaletteFrame final : public QWidget, public ChildFrame {
    Q_OBJECT
public:
    CPaletteFrame(CPaletteDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);

    CPaletteDoc& document() const { return m_doc; }
    CPaletteForm* form() const { return m_form; }
    CPaletteView* view() const { return m_view; }
    CommandTarget* activeViewTarget() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    CPaletteDoc& m_doc;
    QSplitter* m_splitter;
    CPaletteForm* m_form;
    CPaletteView* m_view;
    bool m_firstShow = true;
};

} // namespace tarnu
