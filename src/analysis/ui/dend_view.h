#pragma once
/// `CDendView`: the dendrogram of a class result table: the row labels down the left, one line
/// per row, right-aligned; the tree to their right with elbow lines (from each child at its own
/// height across to the merge distance, then up or down between the two children); below, the
/// merge distance axis. Copy gives the drawing as SVG (and a picture); it prints scaled to the
/// page.
#include "platform/command.h"

#include <QWidget>

#include <memory>

class QMimeData;
class QPainter;
class QPrinter;

namespace tarnu {

class CTableDoc;
class ClassResultTable;

class CDendView final : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit CDendView(CTableDoc& doc, QWidget* parent = nullptr);

    CTableDoc& document() const { return m_doc; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    /// Draws the dendrogram into a rectangle of any paint device.
    void draw(QPainter& painter, const QRect& area) const;
    /// The drawing as SVG at the view's size.
    QByteArray renderSvg() const;
    /// What Copy carries: the SVG drawing and the same as a picture.
    std::unique_ptr<QMimeData> makeCopyData() const;
    void print(QPrinter& printer) const;

    /// Where each row's leaf and each merge were last drawn (widget coordinates, node order).
    const std::vector<QPointF>& nodePositions() const { return m_positions; }

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// Back to the list (command 40102 again).
    void listRequested();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const ClassResultTable* table() const;

    CTableDoc& m_doc;
    mutable std::vector<QPointF> m_positions;
};

} // namespace tarnu
