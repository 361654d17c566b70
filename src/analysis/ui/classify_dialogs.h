#pragma once
/// The dialogs of classification: Unsupervised Classification (clusters, iterations, threshold,
/// palette), Parallelepiped (class limits, probability, overlap and unclassified rules, assess
/// only) and Maximum Likelihood, which also serves the centroid rule. Each reads its starting
/// values from and writes its choices into a ClassifyOptions; out-of-range entries cannot be
/// made (the fields hold their ranges).
#include "analysis/classify_op.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace tarnu {

class UnsupervisedDialog final : public QDialog {
public:
    /// palettes: the names of the open palette documents, listed after " Greyscale".
    UnsupervisedDialog(const QStringList& palettes, QWidget* parent = nullptr);
    /// Clusters, iterations and threshold into o (unsupervised, centroid); the chosen palette
    /// is paletteIndex() (-1 for the grey ramp).
    void apply(ClassifyOptions& o) const;
    int paletteIndex() const;

    QSpinBox* clusters() const { return m_clusters; }
    QSpinBox* iterations() const { return m_iterations; }
    QSpinBox* threshold() const { return m_threshold; }
    QComboBox* palette() const { return m_palette; }

private:
    QSpinBox *m_clusters, *m_iterations, *m_threshold;
    QComboBox* m_palette;
};

class ParallelepipedDialog final : public QDialog {
public:
    /// Starts from the table's options: a stored probability of 100 % is shown as 90.
    explicit ParallelepipedDialog(const ClassifyOptions& o, QWidget* parent = nullptr);
    /// "min and max" selects method 0 and stores 100 %; "mean and probability" method 1.
    void apply(ClassifyOptions& o, bool& assessOnly) const;

    QComboBox* limits() const { return m_limits; }
    QDoubleSpinBox* probability() const { return m_probability; }
    QComboBox* overlap() const { return m_overlap; }
    QComboBox* unclassified() const { return m_unclassified; }
    QCheckBox* assess() const { return m_assess; }

private:
    void limitsChanged();
    QComboBox *m_limits, *m_overlap, *m_unclassified;
    QDoubleSpinBox* m_probability;
    QCheckBox* m_assess;
};

class LikelihoodDialog final : public QDialog {
public:
    /// centroid: the dialog of command 40081, captioned "centroid classification".
    LikelihoodDialog(const ClassifyOptions& o, bool centroid, QWidget* parent = nullptr);
    /// Method 2 (centroid) or 3 and the probability.
    void apply(ClassifyOptions& o, bool& assessOnly) const;

    QDoubleSpinBox* probability() const { return m_probability; }
    QCheckBox* assess() const { return m_assess; }

private:
    bool m_centroid;
    QDoubleSpinBox* m_probability;
    QCheckBox* m_assess;
};

} // namespace tarnu
