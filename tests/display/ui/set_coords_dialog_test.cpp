// Set Coordinates (40034): the dialog's fields, labels and type switch, its validation, and the
// model it gives; coordinates copied from one image and pasted onto another and onto a colour
// composite (all three components).
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_dialogs.h"
#include "display/ui/view_mime.h"
#include "view_test_support.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace tarnu;

namespace {

// A degrees model whose four values map to fields 0 to 3 in order; the metres test shows -1.5 in
// field 0 and 0.25 in field 2, and in degrees -1.5 appears as 001°30'00.00"W.
CoordModel degrees() {
    CoordModel m;
    m.SetLinear(CoordType::Degrees, -1.5, 51.25, 0.25, -0.5);
    return m;
}

// Wraps a borrowed document in a frame with recording panes and shared hooks; only a reference to
// the document is kept, so the document must outlive the fixture.
struct FrameFixture {
    explicit FrameFixture(CImageDoc& d) : doc(d) {
        // frame is declared last, so it is destroyed before the panes and hooks it was given.
        frame = std::make_unique<CImageFrame>(doc, &panes, hooks);
        frame->resize(200, 200);
    }
    CImageDoc& doc;
    test::RecordingPanes panes;
    std::shared_ptr<DisplayHooks> hooks = std::make_shared<DisplayHooks>();
    std::unique_ptr<CImageFrame> frame;
};

} // namespace

class SetCoordsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheImagesTypeWithItsValues();
    void switchingTheTypeRelabelsAndRewritesTheFields();
    void okGivesTheLinearModel();
    void badFieldsAreRefusedWithAMessage();
    void theFrameCommandIsEnabledForAnImage();
    void coordinatesPasteOntoAnotherImageAndAComposite();
};

void SetCoordsDialogTest::opensOnTheImagesTypeWithItsValues() {
    // A degrees model opens with the degrees button checked and longitude/latitude labels, while a
    // default CoordModel opens on metres with easting labels.
    SetCoordsDialog d(degrees());
    QCOMPARE(d.windowTitle(), QStringLiteral("Set Coordinates"));
    QVERIFY(d.degreesButton()->isChecked());
    QCOMPARE(d.label(0)->text(), QStringLiteral("&Longitude (X):"));
    QCOMPARE(d.label(1)->text(), QStringLiteral("La&titude (Y):"));
    QCOMPARE(d.pixelSizeGroup()->title(), QStringLiteral("Pixel Size (degrees)"));
    QCOMPARE(d.label(2)->text(), QStringLiteral("&Width (DX):"));
    QCOMPARE(d.field(0)->text(), QString::fromUtf8("001°30'00.00\"W"));
    QCOMPARE(d.field(3)->text(), QString::fromUtf8("00°30'00.00\"N"));
    SetCoordsDialog pixel{CoordModel()};
    QVERIFY(pixel.metresButton()->isChecked());
    QCOMPARE(pixel.label(0)->text(), QStringLiteral("&Easting (X):"));
    QCOMPARE(pixel.pixelSizeGroup()->title(), QStringLiteral("Pixel Size (metres)"));
}

void SetCoordsDialogTest::switchingTheTypeRelabelsAndRewritesTheFields() {
    SetCoordsDialog d(degrees());
    // Switching to metres rewrites the same values as plain decimals, and switching back restores
    // the degree text, so the round trip keeps the values.
    d.metresButton()->setChecked(true);
    QCOMPARE(d.label(0)->text(), QStringLiteral("&Easting (X):"));
    QCOMPARE(d.label(1)->text(), QStringLiteral("&Northing (Y):"));
    QCOMPARE(d.field(0)->text(), QStringLiteral("-1.5"));
    QCOMPARE(d.field(2)->text(), QStringLiteral("0.25"));
    d.degreesButton()->setChecked(true);
    QCOMPARE(d.field(0)->text(), QString::fromUtf8("001°30'00.00\"W"));
}

void SetCoordsDialogTest::okGivesTheLinearModel() {
    SetCoordsDialog d{CoordModel()};
    d.field(0)->setText(QStringLiteral("500000"));
    d.field(1)->setText(QStringLiteral("5000000"));
    d.field(2)->setText(QStringLiteral("30"));
    d.field(3)->setText(QStringLiteral("30"));
    // accept() is called directly, so validation runs without the dialog being shown or clicked.
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.model().has_value());
    QCOMPARE(int(d.model()->type()), int(CoordType::Metres));
    // A height typed as 30 comes back as -30, so Y falls as rows go down: toMap(1, 1) gives
    // 5000000 - 30 = 4999970 for Y.
    QCOMPARE(d.model()->pixelHeight(), -30.0);
    QCOMPARE(d.model()->toMap(1, 1).second, 4999970.0);
}

void SetCoordsDialogTest::badFieldsAreRefusedWithAMessage() {
    SetCoordsDialog d{CoordModel()};
    // With message boxes off, the dialog stores its text in lastMessage instead of showing a modal
    // box, so no watcher is needed.
    d.setMessageBoxes(false);
    d.field(0)->setText(QStringLiteral("east"));
    d.accept();
    QCOMPARE(d.lastMessage(), QStringLiteral("Please enter a number."));
    QVERIFY(!d.model().has_value());
    // Once field 0 holds a number, a zero width moves the refusal to the pixel size check, and
    // still no model is produced.
    d.field(0)->setText(QStringLiteral("0"));
    d.field(2)->setText(QStringLiteral("0"));
    d.accept();
    QCOMPARE(d.lastMessage(), QStringLiteral("The pixel width and height must not be 0."));
    QVERIFY(!d.model().has_value());
}

void SetCoordsDialogTest::theFrameCommandIsEnabledForAnImage() {
    auto doc = test::image8(8, 8, [](int x, int y) { return x + y; });
    FrameFixture f(*doc);
    CommandState state;
    // updateCommand returns true to say the frame handles kSetCoords, and it fills in whether the
    // command is enabled.
    QVERIFY(f.frame->updateCommand(viewcmd::kSetCoords, state));
    QVERIFY(state.enabled);
    // applyCoordinates is called without the dialog; it must both store the model and mark the
    // document modified.
    f.frame->applyCoordinates(degrees());
    QVERIFY(doc->HasCoordinates());
    QVERIFY(doc->IsModified());
    QCOMPARE(doc->coords(), degrees());
}

void SetCoordsDialogTest::coordinatesPasteOntoAnotherImageAndAComposite() {
    auto source = test::image8(8, 8, [](int x, int y) { return x * y; });
    source->SetCoordinates(degrees());
    FrameFixture from(*source);
    from.frame->show();
    // The source frame is shown and exposed before the copy is built from its active view.
    QVERIFY(QTest::qWaitForWindowExposed(from.frame.get()));
    auto copied = std::make_unique<ViewMimeData>(*from.frame->activeView());
    QVERIFY(copied->hasFormat(mime::coordinates()));

    auto target = test::image8(8, 8, [](int x, int) { return x; });
    FrameFixture onto(*target);
    QVERIFY(onto.frame->pasteFormats(copied.get()).contains(mime::coordinates()));
    // pasteFormats offers coordinates for the copied data, and pasteFormat applies them, giving
    // the target the source's model.
    QVERIFY(onto.frame->pasteFormat(copied.get(), mime::coordinates()));
    QCOMPARE(target->coords(), degrees());

    auto r = test::image8(8, 8, [](int x, int) { return x; });
    auto g = test::image8(8, 8, [](int, int y) { return y; });
    auto b = test::image8(8, 8, [](int x, int y) { return x ^ y; });
    std::unique_ptr<CImageDoc> composite;
    // MakeComposite builds one colour document from the three 8-bit components and reports success
    // through ok().
    QVERIFY(CImageDoc::MakeComposite(*r, *g, *b, composite).ok());
    FrameFixture colour(*composite);
    QVERIFY(colour.frame->pasteFormat(copied.get(), mime::coordinates()));
    QCOMPARE(composite->coords(), degrees());
    // Pasting onto the composite sets the coordinates on the composite and also on each of r, g
    // and b.
    for (CImageDoc* part : {r.get(), g.get(), b.get()}) QCOMPARE(part->coords(), degrees());
    // A block of another size is not coordinates.
    QMimeData junk;
    junk.setData(mime::coordinates(), QByteArray(40, '\1'));
    auto plain = test::image8(4, 4, [](int, int) { return 1; });
    FrameFixture none(*plain);
    // pasteFormat returns false for the wrongly sized block and leaves the image without
    // coordinates.
    QVERIFY(!none.frame->pasteFormat(&junk, mime::coordinates()));
    QVERIFY(!plain->HasCoordinates());
}

QTEST_MAIN(SetCoordsDialogTest)
#include "set_coords_dialog_test.moc"
