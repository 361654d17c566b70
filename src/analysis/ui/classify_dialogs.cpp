/*
 * Builds the three classification dialogs as Qt forms and moves their values into and out of
 * ClassifyOptions. Each constructor seeds its fields from the options it is given (the
 * unsupervised one uses fixed defaults). Each apply writes the user's choices back, so a caller
 * runs exec and calls apply only after acceptance. Probabilities are held as fractions in the
 * options and shown as percents in the dialogs.
 */
#include "analysis/ui/classify_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnu {

namespace {

// Sets the range before the value, so the value is clamped into the new range rather than into the
// default 0 to 99.
QSpinBox* spin(QWidget* parent, int lo, int hi, int value) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

/// The probability field in percent, 0.01 to 99.99; a stored 100 % shows as 90.
QDoubleSpinBox* percent(QWidget* parent, double probability) {
    auto* s = new QDoubleSpinBox(parent);
    s->setDecimals(2);
    s->setRange(0.01, 99.99);
    // The field cannot show 100, so a stored 1.0 (min-and-max limits) falls back to 90. Below
    // that, 0.5 shows as 50.00, and values under 0.0001 clamp to 0.01.
    s->setValue(probability >= 1.0 ? 90.0 : probability * 100);
    return s;
}

// OK accepts and Cancel rejects; the form goes above the button box in a new layout owned by the
// dialog.
void finish(QDialog& d, QFormLayout* form) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* layout = new QVBoxLayout(&d);
    layout->addLayout(form);
    layout->addWidget(box);
}

} // namespace

UnsupervisedDialog::UnsupervisedDialog(const QStringList& palettes, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Unsupervised Classification"));
    m_clusters = spin(this, 2, 256, 32);
    m_iterations = spin(this, 2, 256, 16);
    m_threshold = spin(this, 1, 100, 95);
    m_palette = new QComboBox(this);
    m_palette->addItem(QStringLiteral(" Greyscale"));
    // The grey ramp sits at index 0 ahead of the given palettes, which is why paletteIndex
    // subtracts one.
    m_palette->addItems(palettes);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Number of &Clusters:"), m_clusters);
    form->addRow(QStringLiteral("Number of &Iterations:"), m_iterations);
    form->addRow(QStringLiteral("&Threshold (%):"), m_threshold);
    form->addRow(QStringLiteral("&Select a palette:"), m_palette);
    finish(*this, form);
}

void UnsupervisedDialog::apply(ClassifyOptions& o) const {
    o.unsupervised = true;
    o.method = ClassifyMethod::Centroid;
    o.probability = 0;
    // 256 clusters would need value 255, which stands for unclassified: at most 255 are made.
    o.classes = std::min(m_clusters->value(), 255);
    o.maxPasses = m_iterations->value();
    o.threshold = m_threshold->value();
}

// Index 0 (" Greyscale") gives -1; the first named palette gives 0.
int UnsupervisedDialog::paletteIndex() const { return m_palette->currentIndex() - 1; }

ParallelepipedDialog::ParallelepipedDialog(const ClassifyOptions& o, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Parallelepiped"));
    m_limits = new QComboBox(this);
    m_limits->addItems({QStringLiteral("mean and probability"), QStringLiteral("min and max")});
    // Any method other than min-and-max shows the mean-and-probability choice.
    m_limits->setCurrentIndex(o.method == ClassifyMethod::ParallelepipedMinMax ? 1 : 0);
    m_probability = percent(this, o.probability);
    m_overlap = new QComboBox(this);
    m_overlap->addItems({QStringLiteral("use maximum likelihood"), QStringLiteral("use centroid"),
                         QStringLiteral("use largest class"), QStringLiteral("set unclassified")});
    // The combo order must match the OverlapRule values, since the index is cast to and from the
    // enum here and in apply; the same holds for the unclassified list and UnclassifiedRule.
    m_overlap->setCurrentIndex(static_cast<int>(o.overlap));
    m_unclassified = new QComboBox(this);
    m_unclassified->addItems({QStringLiteral("leave as unclassified"), QStringLiteral("use maximum likelihood"),
                              QStringLiteral("use centroid")});
    m_unclassified->setCurrentIndex(static_cast<int>(o.unclassified));
    m_assess = new QCheckBox(QStringLiteral("&Assess Training Data Only "), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Class Limits:"), m_limits);
    form->addRow(QStringLiteral("&Probability:"), m_probability);
    form->addRow(QStringLiteral("&Overlap Rule:"), m_overlap);
    form->addRow(QStringLiteral("&Unclassified Rule:"), m_unclassified);
    form->addRow(m_assess);
    finish(*this, form);
    connect(m_limits, &QComboBox::currentIndexChanged, this, [this] { limitsChanged(); });
    // Called once after connecting, so the probability field starts enabled or disabled to match
    // the initial limits choice.
    limitsChanged();
}

void ParallelepipedDialog::limitsChanged() { m_probability->setEnabled(m_limits->currentIndex() == 0); }

void ParallelepipedDialog::apply(ClassifyOptions& o, bool& assessOnly) const {
    o.unsupervised = false;
    const bool minmax = m_limits->currentIndex() == 1;
    o.method = minmax ? ClassifyMethod::ParallelepipedMinMax : ClassifyMethod::ParallelepipedMeanProb;
    // Min-and-max stores a probability of 1.0 whatever the field shows; otherwise 95.00 in the
    // field stores 0.95.
    o.probability = minmax ? 1.0 : m_probability->value() / 100;
    o.overlap = static_cast<OverlapRule>(m_overlap->currentIndex());
    o.unclassified = static_cast<UnclassifiedRule>(m_unclassified->currentIndex());
    assessOnly = m_assess->isChecked();
}

LikelihoodDialog::LikelihoodDialog(const ClassifyOptions& o, bool centroid, QWidget* parent)
    : QDialog(parent), m_centroid(centroid) {
    // m_centroid chooses both the caption here and the method that apply writes.
    setWindowTitle(centroid ? QStringLiteral("centroid classification") : QStringLiteral("Maximum Likelihood"));
    m_probability = percent(this, o.probability);
    m_assess = new QCheckBox(QStringLiteral("&Assess Training Data Only "), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Probability:"), m_probability);
    form->addRow(m_assess);
    finish(*this, form);
}

void LikelihoodDialog::apply(ClassifyOptions& o, bool& assessOnly) const {
    o.unsupervised = false;
    o.method = m_centroid ? ClassifyMethod::Centroid : ClassifyMethod::MaximumLikelihood;
    o.probability = m_probability->value() / 100;
    assessOnly = m_assess->isChecked();
}

} // namespace tarnu
