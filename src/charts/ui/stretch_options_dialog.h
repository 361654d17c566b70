#pragma once
/// The "Stretch Options" dialog: the percentages of the automatic linear stretch, the output
/// levels, the Gaussian limits and the output switch. OK checks the entries in order and keeps
/// the dialog open with the first complaint; accepted values go back to the caller's options
/// and switch and become the options of the automatic stretches.
#include "charts/stretch.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace tarnu {

class StretchOptionsDialog final : public QDialog {
public:
    /// Shows options and applyToNew ("Apply stretches to new documents"); OK writes both back.
    StretchOptionsDialog(StretchOptions& options, bool& applyToNew, QWidget* parent = nullptr);

    QLineEdit* minPercentEdit() const { return m_min; }
    QLineEdit* maxPercentEdit() const { return m_max; }
    QLineEdit* levelsEdit() const { return m_levels; }
    QLineEdit* gaussianMinEdit() const { return m_gMin; }
    QLineEdit* gaussianMaxEdit() const { return m_gMax; }
    QCheckBox* outputBox() const { return m_output; }
    /// The last complaint shown (empty when none).
    QString lastMessage() const { return m_message; }
    /// Where complaints go; by default a message box.
    void setMessageSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }

    void accept() override;

private:
    StretchOptions& m_options;
    bool& m_applyToNew;
    QLineEdit *m_min, *m_max, *m_levels, *m_gMin, *m_gMax;
    QCheckBox* m_output;
    QString m_message;
    std::function<void(const QString&)> m_sink;
};

} // namespace tarnu
