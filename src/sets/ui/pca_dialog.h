#pragma once
/// "Principal Component Analysis": the choices of a PCA over a set's selected images. Group
/// "Component Output" with "Number:" (0 to the number of images, which is the default), "Name:"
/// (the base name of the component images), "Type:" (the shared output image type), then
/// "Covariance matrix" or "Correlation matrix" and "Matrix reports". OK stores the type as the
/// shared output type; Cancel changes nothing.
#include "analysis/pca.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tarnu {

struct OutputOptions;

/// The output types of "Type:", as pixel format codes, with their names.
struct PCATypeChoice {
    int code;
    const char* name;
};
inline constexpr PCATypeChoice kPCATypeChoices[] = {
    {0, "Same as @1"},
    {8, "8-bit unsigned integer"},
    {16, "16-bit unsigned integer"},
    {17, "16-bit signed integer"},
    {32, "32-bit unsigned integer"},
    {33, "32-bit signed integer"},
    {34, "32-bit floating point"},
};

class PCADialog final : public QDialog {
public:
    /// images: the number of images analysed. shared: the application's output type (null:
    /// "Same as @1" and nothing stored).
    PCADialog(int images, OutputOptions* shared, QWidget* parent = nullptr);

    /// The choices as they stand.
    PCAOptions options() const;

    QSpinBox* numberBox() const { return m_number; }
    QLineEdit* nameEdit() const { return m_name; }
    QComboBox* typeBox() const { return m_type; }
    QRadioButton* covarianceButton() const { return m_covariance; }
    QRadioButton* correlationButton() const { return m_correlation; }
    QCheckBox* reportsBox() const { return m_reports; }

    void accept() override;

private:
    OutputOptions* m_shared;
    QSpinBox* m_number;
    QLineEdit* m_name;
    QComboBox* m_type;
    QRadioButton* m_covariance;
    QRadioButton* m_correlation;
    QCheckBox* m_reports;
};

} // namespace tarnu
