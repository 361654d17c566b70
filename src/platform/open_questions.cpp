/*
 * Builds the two dialogs a reader raises while opening a file. The Extract dialog turns typed
 * first, last and step values per axis, plus a band range when the file has more than one band,
 * into an ExtractionRequest. The flat-file dialog turns typed header, size, format and band fields
 * into a FlatLayout. Both dialogs read their fields through number(), which yields nothing for
 * text that is not an integer. OK runs validate() first; on failure a warning shows the message,
 * the failing field gets focus and selection, and the dialog stays open so the answer can be
 * corrected.
 */
#include "platform/open_questions.h"

#include "base/result.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnu {
namespace {

// Fills the two placeholders of the shared integer-range message with the lower and upper bound,
// in that order.
QString rangeMessage(long long lo, long long hi) {
    return QString::fromUtf8(messageText(Msg::IntegerRange)).arg(lo).arg(hi);
}

/// An integer field, or nothing when the text is not an integer.
std::optional<long long> number(const QLineEdit* e) {
    bool ok = false;
    // Surrounding blanks are ignored, so " 12 " reads as 12, while "12px" or an empty field gives
    // nothing.
    const long long v = e->text().trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

QLineEdit* intField(QWidget* parent, const char* name, long long value) {
    auto* e = new QLineEdit(QString::number(value), parent);
    // The object name is what field() later looks up with findChild, so each name must be unique
    // within its dialog.
    e->setObjectName(name);
    e->setMaximumWidth(90);
    return e;
}

void showRangeError(QWidget* parent, const QString& message) { QMessageBox::warning(parent, "Tarnu", message); }

// Parallel to kFormatNames: the code at each index is stored as the item data of the combo box
// entry with the name at the same index.
constexpr int kFormatCodes[] = {8, 16, 17, 32, 33, 34};
constexpr const char* kFormatNames[] = {"8-bit unsigned",  "16-bit unsigned", "16-bit signed",
                                        "32-bit unsigned", "32-bit signed",   "32-bit float"};

} // namespace

// ---- "Extract " ------------------------------------------------------------------------

ExtractDlg::ExtractDlg(const ExtractionRequest& request, QWidget* parent) : QDialog(parent), m_request(request) {
    // Only the file name, without its directory, goes into the title: for example "scene.tif" with
    // 512 by 400 pixels and 3 bands gives "Extract scene.tif 512 X 400 X 3".
    const QString name = QFileInfo(QString::fromStdString(request.fileName)).fileName();
    const QString size =
        request.bands > 1 ? QString::asprintf("%s %d X %d X %d", name.toUtf8().constData(), request.width,
                                              request.height, request.bands)
                          : QString::asprintf("%s %d X %d", name.toUtf8().constData(), request.width, request.height);
    setWindowTitle("Extract " + size);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("&First:", this), 0, 1);
    grid->addWidget(new QLabel("&Last:", this), 0, 2);
    grid->addWidget(new QLabel("&Sample: ", this), 0, 3);
    m_firstX = intField(this, "firstX", request.firstX);
    m_lastX = intField(this, "lastX", request.lastX);
    m_stepX = intField(this, "stepX", request.stepX);
    m_firstY = intField(this, "firstY", request.firstY);
    m_lastY = intField(this, "lastY", request.lastY);
    m_stepY = intField(this, "stepY", request.stepY);
    // This needs the three labels to be in row 0 already and the X fields to exist, since
    // itemAtPosition finds the labels by their cells.
    for (int c = 1; c <= 3; ++c) // the labels name the X fields; the other rows follow them
        static_cast<QLabel*>(grid->itemAtPosition(0, c)->widget())
            ->setBuddy(c == 1   ? m_firstX
                       : c == 2 ? m_lastX
                                : m_stepX);
    grid->addWidget(new QLabel("X", this), 1, 0);
    grid->addWidget(m_firstX, 1, 1);
    grid->addWidget(m_lastX, 1, 2);
    grid->addWidget(m_stepX, 1, 3);
    grid->addWidget(new QLabel("Y", this), 2, 0);
    grid->addWidget(m_firstY, 2, 1);
    grid->addWidget(m_lastY, 2, 2);
    grid->addWidget(m_stepY, 2, 3);
    // The Z fields exist only for files with several bands; elsewhere they stay null, which the
    // toggle handler, validate() and request() all check.
    if (request.bands > 1) {
        m_firstZ = intField(this, "firstZ", request.firstBand);
        m_lastZ = intField(this, "lastZ", request.lastBand);
        grid->addWidget(new QLabel("Z", this), 3, 0);
        grid->addWidget(m_firstZ, 3, 1);
        grid->addWidget(m_lastZ, 3, 2);
    }

    m_extract = new QCheckBox("&Extract", this);
    m_extract->setChecked(true);
    m_average = new QCheckBox("&Average Lines", this);
    m_average->setChecked(request.average);
    m_average->setEnabled(request.canAverage);
    // Without "&Extract" the whole image is read at full resolution: the fields do not apply.
    connect(m_extract, &QCheckBox::toggled, this, [this](bool on) {
        for (QLineEdit* e : {m_firstX, m_lastX, m_stepX, m_firstY, m_lastY, m_stepY, m_firstZ, m_lastZ})
            if (e) e->setEnabled(on);
        // Averaging stays disabled when the request cannot average, whatever the state of Extract.
        m_average->setEnabled(on && m_request.canAverage);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* defaults = buttons->addButton("Use as Defaults", QDialogButtonBox::ActionRole);
    defaults->setObjectName("useAsDefaults");
    connect(buttons, &QDialogButtonBox::accepted, this, &ExtractDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExtractDlg::reject);
    // Unlike OK, this validates and closes with the answer marked to be kept as the new defaults.
    connect(defaults, &QPushButton::clicked, this, [this] { finish(true); });

    auto* checks = new QHBoxLayout;
    checks->addWidget(m_extract);
    checks->addWidget(m_average);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(checks);
    layout->addWidget(buttons);
}

QLineEdit* ExtractDlg::field(const char* name) const { return findChild<QLineEdit*>(name); }

std::optional<QString> ExtractDlg::validate() {
    // With Extract unchecked, every field is ignored, so nothing can fail.
    if (!m_extract->isChecked()) return std::nullopt;
    struct Check {
        QLineEdit* edit;
        long long lo, hi;
    };
    auto check = [](QLineEdit* e, long long lo, long long hi) -> std::optional<QString> {
        const auto v = number(e);
        // A value that is not an integer fails just as one out of range does, and gets the same
        // message.
        if (v && *v >= lo && *v <= hi) return std::nullopt;
        e->setFocus();
        e->selectAll();
        return rangeMessage(lo, hi);
    };
    const int w = m_request.width, h = m_request.height;
    // The checks run in field order and stop at the first failure, so only one field takes the
    // focus. For a width of 512, First X must lie in 0..511, Last X in First X..511 and Sample X
    // in 1..512.
    if (auto m = check(m_firstX, 0, w - 1)) return m;
    // Dereferencing is sound here because the check before it only passes when First X is an
    // integer.
    if (auto m = check(m_lastX, *number(m_firstX), w - 1)) return m;
    if (auto m = check(m_stepX, 1, w)) return m;
    if (auto m = check(m_firstY, 0, h - 1)) return m;
    if (auto m = check(m_lastY, *number(m_firstY), h - 1)) return m;
    if (auto m = check(m_stepY, 1, h)) return m;
    if (m_firstZ) {
        // Bands count from 1, unlike pixels and lines, which count from 0.
        if (auto m = check(m_firstZ, 1, m_request.bands)) return m;
        if (auto m = check(m_lastZ, *number(m_firstZ), m_request.bands)) return m;
    }
    return std::nullopt;
}

ExtractionRequest ExtractDlg::request() const {
    ExtractionRequest r = m_request;
    // Unchecked means the whole image at full resolution: every pixel and line, every band, and no
    // averaging.
    if (!m_extract->isChecked()) {
        r.firstX = r.firstY = 0;
        r.lastX = r.width - 1;
        r.lastY = r.height - 1;
        r.stepX = r.stepY = 1;
        r.firstBand = 1;
        r.lastBand = r.bands;
        r.average = false;
        return r;
    }
    auto get = [](const QLineEdit* e, int fallback) {
        const auto v = e ? number(e) : std::nullopt;
        // A field that is absent, or not an integer, keeps the value the request came in with.
        return v ? static_cast<int>(*v) : fallback;
    };
    r.firstX = get(m_firstX, r.firstX);
    r.lastX = get(m_lastX, r.lastX);
    r.stepX = get(m_stepX, r.stepX);
    r.firstY = get(m_firstY, r.firstY);
    r.lastY = get(m_lastY, r.lastY);
    r.stepY = get(m_stepY, r.stepY);
    r.firstBand = get(m_firstZ, r.firstBand);
    r.lastBand = get(m_lastZ, r.lastBand);
    // Averaging applies only when lines are skipped.
    r.average = r.canAverage && m_average->isChecked() && (r.stepX >= 2 || r.stepY >= 2);
    return r;
}

void ExtractDlg::finish(bool asDefaults) {
    if (const auto message = validate()) {
        showRangeError(this, *message);
        return;
    }
    m_useAsDefaults = asDefaults;
    // Calls the base class directly, because calling this class's own accept() would run finish()
    // again.
    QDialog::accept();
}

void ExtractDlg::accept() { finish(false); }

// ---- "Open As flat file" ---------------------------------------------------------------

FlatFileDlg::FlatFileDlg(const QString& path, std::uint64_t fileLength, const FlatLayout& initial, QWidget* parent)
    : QDialog(parent), m_length(fileLength) {
    setWindowTitle("Open As flat file");
    m_info = QString("Attempting to open %1 as a Flat file.").arg(path);
    auto* info = new QLabel(m_info, this);
    info->setObjectName("info");
    info->setWordWrap(true);

    m_header = intField(this, "header", static_cast<long long>(initial.header));
    m_width = intField(this, "width", initial.width);
    m_height = intField(this, "height", initial.height);
    m_bands = intField(this, "bands", initial.bands);
    m_firstBand = intField(this, "firstBand", initial.firstBand);
    m_lastBand = intField(this, "lastBand", initial.lastBand);
    m_format = new QComboBox(this);
    // The loop takes its count from kFormatCodes, so both arrays must keep the same length.
    for (std::size_t i = 0; i < std::size(kFormatCodes); ++i) m_format->addItem(kFormatNames[i], kFormatCodes[i]);
    // findData returns -1 for a format code not in the list, so an unknown code selects the first
    // entry, 8-bit unsigned.
    m_format->setCurrentIndex(std::max(0, m_format->findData(initial.formatCode)));
    m_swap = new QCheckBox("&Swap bytes", this);
    m_swap->setChecked(initial.swap);
    m_interleave = new QComboBox(this);
    m_interleave->addItems({"BSQ", "BIL", "BIP"});
    // An interleave outside 0..2 selects the nearest of BSQ, BIL and BIP.
    m_interleave->setCurrentIndex(std::clamp(initial.interleave, 0, 2));

    auto* form = new QFormLayout;
    form->addRow("&Header length (in bytes):", m_header);
    form->addRow("&Pixels per Line:", m_width);
    form->addRow("Number of &Lines:", m_height);
    form->addRow("Pixel Forma&t", m_format);
    form->addRow(QString(), m_swap);
    auto* bandsBox = new QGroupBox(this);
    auto* bandsForm = new QFormLayout(bandsBox);
    bandsForm->addRow("Number of &Bands:", m_bands);
    bandsForm->addRow("&First Band:", m_firstBand);
    bandsForm->addRow("Last Ban&d:", m_lastBand);
    bandsForm->addRow("&Interleave Format", m_interleave);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* defaults = buttons->addButton("Use as &Defaults", QDialogButtonBox::ActionRole);
    defaults->setObjectName("useAsDefaults");
    connect(buttons, &QDialogButtonBox::accepted, this, &FlatFileDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FlatFileDlg::reject);
    // Stores the layout as typed, with no validation, and leaves the dialog open.
    connect(defaults, &QPushButton::clicked, this, [this] { m_stored = layout(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(form);
    layout->addWidget(bandsBox);
    layout->addWidget(buttons);
}

QString FlatFileDlg::infoText() const { return m_info; }

QLineEdit* FlatFileDlg::field(const char* name) const { return findChild<QLineEdit*>(name); }

FlatLayout FlatFileDlg::layout() const {
    auto get = [](const QLineEdit* e) {
        const auto v = number(e);
        return v ? *v : 0;
    };
    FlatLayout l;
    const long long header = get(m_header);
    // A negative header becomes the largest unsigned value instead of being converted directly to
    // an unsigned type.
    l.header = header < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(header);
    // Limits each count to -1..2^30 before narrowing to int, so 5000000000 becomes 1073741824 and
    // -7 becomes -1.
    auto asInt = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1, 1 << 30)); };
    l.width = asInt(get(m_width));
    l.height = asInt(get(m_height));
    l.formatCode = m_format->currentData().toInt();
    l.swap = m_swap->isChecked();
    l.bands = asInt(get(m_bands));
    l.firstBand = asInt(get(m_firstBand));
    l.lastBand = asInt(get(m_lastBand));
    l.interleave = m_interleave->currentIndex();
    return l;
}

std::optional<QString> FlatFileDlg::validate() {
    // A field that is not a number at all gets the message of its own range.
    const Result r = layout().validate(m_length);
    if (r.ok()) return std::nullopt;
    const QString detail = QString::fromStdString(r.detail());
    // The detail is read as "field label: message"; for example, "Number of Lines: text" focuses
    // the lines field and returns only "text".
    const qsizetype colon = detail.indexOf(": ");
    const QString fieldName = colon < 0 ? QString() : detail.left(colon);
    QWidget* focus = nullptr;
    // These labels must match, character for character, the field names the layout's check puts in
    // front of its messages; they are the form labels without the mnemonic marks.
    if (fieldName == "Header length (in bytes)") focus = m_header;
    else if (fieldName == "Pixels per Line") focus = m_width;
    else if (fieldName == "Number of Lines") focus = m_height;
    else if (fieldName == "Number of Bands") focus = m_bands;
    else if (fieldName == "First Band") focus = m_firstBand;
    else if (fieldName == "Last Band") focus = m_lastBand;
    if (focus) {
        focus->setFocus();
        static_cast<QLineEdit*>(focus)->selectAll();
        return detail.mid(colon + 2);
    }
    // A message that names no known field is shown whole, and an empty detail falls back to the
    // result's own text.
    return detail.isEmpty() ? QString::fromStdString(r.text()) : detail;
}

void FlatFileDlg::accept() {
    if (const auto message = validate()) {
        showRangeError(this, *message);
        return;
    }
    QDialog::accept();
}

} // namespace tarnu
