#pragma once
/// The scree chart of a principal component analysis: one bar per component with its share of
/// the total variance, the cumulative share as a line over the bars, the eigenvalue written
/// above each bar. It copies as SVG and PNG with the numbers as tab-separated text, and prints.
#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QMimeData;
class QPrinter;

namespace tarnu {

class CScreeChart final : public QWidget {
public:
    /// Eigenvalues in decreasing order and each one's share of the total in percent.
    CScreeChart(std::vector<double> eigenvalues, std::vector<double> percent, QString title, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {420, 300}; }
    QSize minimumSizeHint() const override { return {200, 150}; }

    const QString& title() const { return m_title; }
    /// "Component\tEigenvalue\t% of variance\tCumulative %" and one line per component.
    QString text() const;
    /// The drawing as SVG at the widget's size.
    QByteArray renderSvg() const;
    /// SVG, PNG, an image and the text.
    std::unique_ptr<QMimeData> makeCopyData() const;
    void copyToClipboard() const;
    /// Draws the chart on a printer's page, scaled to fit.
    void print(QPrinter& printer) const;
    /// The bar of component k (0-based) in widget coordinates, for the tests.
    QRectF barRect(int k) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void draw(QPainter& p, const QRect& area) const;
    QRectF plotRect(const QRect& area) const;

    std::vector<double> m_values, m_percent;
    QString m_title;
};

/// A small window holding a scree chart with "&Copy", "&Print..." and "Close".
class CScreeDialog final : public QDialog {
public:
    CScreeDialog(std::vector<double> eigenvalues, std::vector<double> percent, const QString& title,
                 QWidget* parent = nullptr);
    CScreeChart* chart() const { return m_chart; }

private:
    CScreeChart* m_chart;
};

} // namespace tarnu
