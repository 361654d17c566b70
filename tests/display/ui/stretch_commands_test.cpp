// The stretch commands of an image frame and the "Redisplay Image" dialog: 8-bit images change
// their colours and keep their pixels, wide images rebuild their display from raw values.
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/redisplay_dialog.h"
#include "display/ui/view_test_support.h"
#include "display/view_stretch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace tarnu;

namespace {

// Owns its document and shows the frame in the constructor, waiting until the frame is exposed, so
// the active view is ready before any test step.
struct FrameFixture {
    explicit FrameFixture(std::unique_ptr<CImageDoc> d) : doc(std::move(d)) {
        // frame is declared after doc and panes, so it is destroyed first and never outlives the
        // document it draws.
        frame = std::make_unique<CImageFrame>(*doc, &panes);
        frame->resize(300, 250);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    CImageView& view() { return *frame->activeView(); }
    std::unique_ptr<CImageDoc> doc;
    test::RecordingPanes panes;
    std::unique_ptr<CImageFrame> frame;
};

// Concatenates every row of a packed bitmap, so two bitmaps can be compared byte for byte, for
// example to show the pixels did not change.
std::vector<std::byte> bytesOf(const PackedBitmap& b) {
    std::vector<std::byte> out;
    for (int y = 0; y < b.height(); ++y) {
        const auto row = b.row(y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

/// Closes the next message box shown and remembers its text.
void closeNextMessageBox(QString* text) {
    // A zero-delay timer fires from the event loop, including the loop a modal box runs, and
    // re-arms itself until a QMessageBox is the active modal widget.
    QTimer::singleShot(0, [text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->close();
        } else {
            closeNextMessageBox(text);
        }
    });
}

} // namespace

class StretchCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void autoLinearChangesColoursNotPixelsOfAn8BitImage();
    void stretchUsesTheBlockSelection();
    void everyStretchCommandIsEnabledAndClearUndoesIt();
    void autoLinearOfA16BitImageRebuildsTheDisplayNotTheRaw();
    void dialogRefusesAnUpperBoundBelowTheLower();
    void dialogAppliesALinearRangeToWideData();
    void nullSwitchDerivesTheDataRange();
    void automaticTypesMakeTheRangeReadOnly();
};

void StretchCommandsTest::autoLinearChangesColoursNotPixelsOfAn8BitImage() {
    // A dark band: values 10..41.
    FrameFixture f(test::image8(32, 32, [](int x, int) { return 10 + x; }));
    // The display bytes and colour table are saved, to show that the stretch changes the colours
    // while the pixels stay the same.
    const auto before = bytesOf(f.doc->image().display());
    const ColourTable coloursBefore = f.view().display().colourTable(0);
    QVERIFY(f.frame->handleCommand(viewcmd::kAutoLinear));
    QCOMPARE(bytesOf(f.doc->image().display()), before);
    QVERIFY(f.view().display().hasStretch(0));
    const ColourTable& after = f.view().display().colourTable(0);
    QVERIFY(after != coloursBefore);
    // 5 % of the pixels lie at 10 and 11: the low end goes black, the top white.
    QCOMPARE(after[10] & 0xFFFFFF, 0u);
    QCOMPARE(after[41] & 0xFFFFFF, 0xFFFFFFu);
    // Stretch entry 0, below all the data, maps to 0.
    QCOMPARE((*f.view().display().stretch(0))[0], std::uint8_t{0});
}

void StretchCommandsTest::stretchUsesTheBlockSelection() {
    // Left half 0..15, right half 200..215; a block over the right half stretches 200..215.
    FrameFixture f(test::image8(32, 16, [](int x, int) { return x < 16 ? x : 184 + x; }));
    GoToRequest r;
    // The go-to request selects a 16x16 block starting at column 16, which stretchRect reports as
    // the corners (16, 0) to (32, 16).
    r.position = {16, 0};
    r.size = {16, 16};
    r.mode = 1;
    f.view().applyGoTo(r);
    QCOMPARE(f.frame->stretchRect(), (Rect{16, 0, 32, 16}));
    QVERIFY(f.frame->handleCommand(viewcmd::kAutoLinear));
    const StretchTable* t = f.view().display().stretch(0);
    QVERIFY(t);
    // The right half holds 184 + x for x from 16 to 31, which is 200 to 215; values outside that
    // range, such as 15 from the left half and 199, map to 0, 215 maps to 255, and 207 falls
    // strictly between.
    QCOMPARE((*t)[15], std::uint8_t{0});
    QCOMPARE((*t)[199], std::uint8_t{0});
    QCOMPARE((*t)[215], std::uint8_t{255});
    QVERIFY((*t)[207] > 0 && (*t)[207] < 255);
}

void StretchCommandsTest::everyStretchCommandIsEnabledAndClearUndoesIt() {
    FrameFixture f(test::image8(16, 16, [](int x, int y) { return 30 + x * 3 + y; }));
    const auto before = bytesOf(f.doc->image().display());
    // Each command runs after the stretch has been cleared, so hasStretch afterwards proves that
    // this command set it, and the display bytes must not change.
    for (int id : {viewcmd::kAutoLinear, viewcmd::kEqualize, viewcmd::kGaussian, viewcmd::kStretchLinear,
                   viewcmd::kStretchLog}) {
        CommandState st;
        QVERIFY(f.frame->updateCommand(id, st));
        QVERIFY(st.enabled);
        f.frame->handleCommand(viewcmd::kClearStretch);
        QVERIFY(!f.view().display().hasStretch(0));
        QVERIFY(f.frame->handleCommand(id));
        // QVERIFY2 prints the command id, so a failure names the command that left no stretch.
        QVERIFY2(f.view().display().hasStretch(0), qPrintable(QString::number(id)));
        QCOMPARE(bytesOf(f.doc->image().display()), before);
    }
    // Equalisation of distinct values spreads them: the top class is white.
    f.frame->handleCommand(viewcmd::kEqualize);
    // Values are 30 + 3x + y with x and y from 0 to 15, so the top value is 30 + 45 + 15 = 90, and
    // equalisation maps it to 255.
    QCOMPARE((*f.view().display().stretch(0))[30 + 45 + 15], std::uint8_t{255});
    CommandState clear;
    QVERIFY(f.frame->updateCommand(viewcmd::kClearStretch, clear));
    QVERIFY(clear.enabled);
    // Delete clears as the command does.
    QTest::keyClick(&f.view(), Qt::Key_Delete);
    QVERIFY(!f.view().display().hasStretch(0));
}

void StretchCommandsTest::autoLinearOfA16BitImageRebuildsTheDisplayNotTheRaw() {
    // Values 1000..1063 with one bright outlier: the linear display crowds them near black.
    FrameFixture f(test::image16(64, 16, [](int x, int y) { return x == 0 && y == 0 ? 60000 : 1000 + x; }));
    // The raw and display bitmaps are saved separately, because the command must change the
    // display and leave the raw values alone.
    const auto raw = bytesOf(f.doc->image().raw());
    const auto display = bytesOf(f.doc->image().display());
    const ColourTable colours = f.view().display().colourTable(0);
    QVERIFY(f.frame->handleCommand(viewcmd::kAutoLinear));
    QCOMPARE(bytesOf(f.doc->image().raw()), raw);
    QVERIFY(bytesOf(f.doc->image().display()) != display);
    QCOMPARE(f.doc->image().stretchType(), 2);
    // The view's colours are untouched: the display bytes carry the stretch.
    QVERIFY(!f.view().display().hasStretch(0));
    QVERIFY(f.view().display().colourTable(0) == colours);
    // The middle of the band is now mid-grey rather than near black.
    const double mid = f.doc->image().GetValue(32, 8);
    QCOMPARE(mid, 1032.0);
    const auto row = f.doc->image().display().row(8);
    const int shown = static_cast<int>(row[32]);
    QVERIFY2(shown > 80 && shown < 180, qPrintable(QString::number(shown)));
}

void StretchCommandsTest::dialogRefusesAnUpperBoundBelowTheLower() {
    // The values 100 + 8x + y run from 100 to 163 over the 8x8 image.
    auto doc = test::image16(8, 8, [](int x, int y) { return 100 + x * 8 + y; });
    CViewDisplay view;
    view.setDocument(doc.get());
    const auto display = bytesOf(doc->image().display());
    // The single entry holds the document, a name and the view to redraw; with the empty rect and
    // true, the dialog is built directly, as in the other dialog tests.
    RedisplayDialog dialog({{doc.get(), 0, QStringLiteral("wide"), &view}}, {}, true);
    dialog.typeList()->setCurrentIndex(0);
    dialog.displayMinEdit()->setText(QStringLiteral("150"));
    dialog.displayMaxEdit()->setText(QStringLiteral("120"));
    QString message;
    // The watcher is armed before applySettings, because the refusal shows a modal message box
    // that would otherwise block the test.
    closeNextMessageBox(&message);
    int applied = 0;
    connect(&dialog, &RedisplayDialog::applied, [&applied](int) { ++applied; });
    // The refused apply returns false, emits no applied signal and leaves the display bytes
    // exactly as they were.
    QVERIFY(!dialog.applySettings(false));
    QCOMPARE(message, QStringLiteral("The maximum value must be greater than the minimum value"));
    QCOMPARE(applied, 0);
    QCOMPARE(bytesOf(doc->image().display()), display);
    // The core check says the same.
    RedisplaySettings s;
    s.displayMin = 2;
    s.displayMax = 1;
    QCOMPARE(validateRedisplay(s).id(), Msg::GaussianOrder);
    s.displayMax = 2;
    // The core check accepts a maximum equal to the minimum, 2 and 2.
    QVERIFY(validateRedisplay(s).ok());
}

void StretchCommandsTest::dialogAppliesALinearRangeToWideData() {
    auto doc = test::image16(8, 8, [](int x, int y) { return 100 + x * 8 + y; }); // 100..163
    CViewDisplay view;
    view.setDocument(doc.get());
    RedisplayDialog dialog({{doc.get(), 0, QStringLiteral("wide"), &view}}, {}, true);
    QCOMPARE(dialog.dataMinEdit()->text(), QStringLiteral("100"));
    QCOMPARE(dialog.dataMaxEdit()->text(), QStringLiteral("163"));
    dialog.typeList()->setCurrentIndex(0);
    dialog.displayMinEdit()->setText(QStringLiteral("120"));
    dialog.displayMaxEdit()->setText(QStringLiteral("130"));
    QVERIFY(dialog.applySettings(false));
    QCOMPARE(doc->image().displayLower(), 120.0);
    QCOMPARE(doc->image().displayUpper(), 130.0);
    // Pixel (0, 0) holds 100, below the range: black; (7, 7) holds 163, above it: white.
    const int first = static_cast<int>(doc->image().display().row(0)[0]);
    const int last = static_cast<int>(doc->image().display().row(7)[7]);
    // The checks allow either corner to be the black one, so they only require that one corner is
    // black and the other is white.
    QVERIFY(first == 0 || last == 0);
    QVERIFY(first == 255 || last == 255);
}

void StretchCommandsTest::nullSwitchDerivesTheDataRange() {
    // Minimum 0 is the null value; the second-lowest value is 5.
    auto doc = test::image16(4, 1, [](int x, int) {
        // Column x takes the x-th entry, giving the values 0, 5, 9 and 20.
        return std::vector<int>{0, 5, 9, 20}[static_cast<std::size_t>(x)];
    });
    doc->image().setNull(0, 0);
    CViewDisplay view;
    view.setDocument(doc.get());
    RedisplayDialog dialog({{doc.get(), 0, QStringLiteral("wide"), &view}}, {}, true);
    // After setNull, the dialog starts with the null box checked and shows 5, the lowest value
    // other than the null, as the data minimum.
    QVERIFY(dialog.nullCheck()->isChecked());
    QCOMPARE(dialog.dataMinEdit()->text(), QStringLiteral("5"));
    QVERIFY(dialog.nullValueEdit()->isReadOnly());
    // Unchecking puts 0 back as the data minimum and makes the null value editable; checking again
    // restores 5.
    dialog.nullCheck()->setChecked(false);
    QCOMPARE(dialog.dataMinEdit()->text(), QStringLiteral("0"));
    QVERIFY(!dialog.nullValueEdit()->isReadOnly());
    dialog.nullCheck()->setChecked(true);
    QCOMPARE(dialog.dataMinEdit()->text(), QStringLiteral("5"));
}

void StretchCommandsTest::automaticTypesMakeTheRangeReadOnly() {
    auto doc = test::image16(4, 4, [](int x, int y) { return x + 4 * y; });
    CViewDisplay view;
    view.setDocument(doc.get());
    RedisplayDialog dialog({{doc.get(), 0, QStringLiteral("wide"), &view}}, {}, true);
    // Type 3 makes both display range fields read-only, and type 0 makes them editable again.
    dialog.typeList()->setCurrentIndex(3);
    QVERIFY(dialog.displayMinEdit()->isReadOnly());
    QVERIFY(dialog.displayMaxEdit()->isReadOnly());
    dialog.typeList()->setCurrentIndex(0);
    QVERIFY(!dialog.displayMinEdit()->isReadOnly());
    // With a single entry the close button reads Close rather than A&ll.
    QCOMPARE(dialog.closeButton()->text(), QStringLiteral("Close"));
}

QTEST_MAIN(StretchCommandsTest)
#include "stretch_commands_test.moc"
