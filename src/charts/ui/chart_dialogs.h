#pragma once
/// The chart dialogs: Scale (axis range and tick units with their Auto boxes; "Ignore &zero"
/// and "A&ccumulate" for histograms, "&Rotate" for other charts) and Names (chart name, axis
/// names, description and legend with their show boxes). Typed values are checked by
/// `ChartAxis::validate`; a refused value keeps the dialog open.
#include "charts/chart_axis.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace tarnu {

/// What the Scale dialog edits.
struct ScaleFields {
    int automatic = ChartAxis::kAutoAll;
    double min = 0, max = 1, major = 0.2, minor = 0.04;
    bool ignoreZero = false, accumulate = false, rotate = false;
};

class ChartScaleDialog : public QDialog {
public:
    ChartScaleDialog(const ScaleFields& fields, bool histogram, QWidget* parent = nullptr);

    /// The fields after OK.
    const ScaleFields& fields() const { return m_fields; }
    /// Where a refusal's message goes (a warning box unless replaced).
    void setMessageSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }

    QLineEdit* edit(int i) const { return m_edits[i]; } // 0 minimum, 1 maximum, 2 major, 3 minor
    QCheckBox* autoBox(int i) const { return m_autos[i]; }
    QCheckBox* ignoreZeroBox() const { return m_ignoreZero; }
    QCheckBox* accumulateBox() const { return m_accumulate; }
    QCheckBox* rotateBox() const { return m_rotate; }

    void accept() override;

private:
    ScaleFields m_fields;
    QLineEdit* m_edits[4] = {};
    QCheckBox* m_autos[4] = {};
    QCheckBox* m_ignoreZero = nullptr;
    QCheckBox* m_accumulate = nullptr;
    QCheckBox* m_rotate = nullptr;
    std::function<void(const QString&)> m_sink;
};

/// What the Names dialog edits.
struct NameFields {
    QString chartName, xAxisName, yAxisName, description, legend;
    bool showDescription = true, showLegend = true;
};

class ChartNamesDialog : public QDialog {
public:
    ChartNamesDialog(const NameFields& fields, QWidget* parent = nullptr);
    NameFields fields() const;

    QLineEdit* chartNameEdit() const { return m_name; }
    QLineEdit* xNameEdit() const { return m_x; }
    QLineEdit* yNameEdit() const { return m_y; }
    QLineEdit* descriptionEdit() const { return m_description; }
    QCheckBox* showDescriptionBox() const { return m_showDescription; }
    QPlainTextEdit* legendEdit() const { return m_legend; }
    QCheckBox* showLegendBox() const { return m_showLegend; }

private:
    QLineEdit *m_name, *m_x, *m_y, *m_description;
    QCheckBox *m_showDescription, *m_showLegend;
    QPlainTextEdit* m_legend;
};

} // namespace tarnu
