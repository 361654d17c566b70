// The colour picker: HSV and RGB fields that follow each other, the two colours and which one
// is edited, the hue-saturation field and the value bar picked by mouse, and Update.
#include "display/ui/palette_form.h"

#include <QLabel>
#include <QSpinBox>
#include <QtTest>

using namespace tarnu;

// Registers Rgb with Qt's meta-type system, which addColumn<Rgb>, QFETCH of an Rgb and
// QVariant::value<Rgb>() on the signal spy's arguments all need.
Q_DECLARE_METATYPE(tarnu::Rgb)

namespace tarnu {
// How QCOMPARE shows the colours it compares.
char* toString(const Rgb& c) { return QTest::toString(QString("rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue)); }
// Argument-dependent lookup finds these overloads because they sit in the colour types' namespace,
// so a failing QCOMPARE of two colours prints their three components.
char* toString(const Hsv& c) {
    return QTest::toString(QString("hsv(%1, %2, %3)").arg(c.hue).arg(c.saturation).arg(c.value));
}
} // namespace tarnu

namespace {

// Reads the three RGB spin boxes as one Rgb, so a single QCOMPARE checks them together; hsvFields
// does the same for the HSV boxes.
Rgb fields(const CPaletteForm& f) { return {f.redBox()->value(), f.greenBox()->value(), f.blueBox()->value()}; }
Hsv hsvFields(const CPaletteForm& f) {
    return {f.hueBox()->value(), f.saturationBox()->value(), f.valueBox()->value()};
}

/// Types a value into a spin box as the user does, ending with Enter.
void type(QSpinBox* box, int v) {
    // Selecting the old text first makes the typed digits replace it instead of being inserted
    // beside it; Enter then commits the value the way a user's typing would.
    box->selectAll();
    QTest::keyClicks(box, QString::number(v));
    QTest::keyClick(box, Qt::Key_Enter);
}

} // namespace

class PaletteFormTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CPaletteForm> m_form;

    CPaletteForm& form() { return *m_form; }

private slots:
    // Each test gets a fresh form, so every one starts with From black and To white. Showing it
    // and waiting for exposure gives the child widgets real sizes, which the mouse tests use for
    // their points.
    void init() {
        m_form = std::make_unique<CPaletteForm>();
        m_form->resize(640, 200);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Destroys the form after each test, so no window from one test lingers into the next.
    void cleanup() { m_form.reset(); }

    // Checks the starting state the other tests build on: From is current and black, To is white,
    // and the fields show the current colour.
    void startsEditingBlackFromWithWhiteTo() {
        QCOMPARE(form().current(), CPaletteForm::From);
        QVERIFY(form().fromButton()->isChecked());
        QCOMPARE(form().colour(CPaletteForm::From), (Rgb{0, 0, 0}));
        QCOMPARE(form().colour(CPaletteForm::To), (Rgb{255, 255, 255}));
        QCOMPARE(fields(form()), (Rgb{0, 0, 0}));
        QCOMPARE(form().fromButton()->text(), QString("from"));
        QCOMPARE(form().toButton()->text(), QString("to"));
        QCOMPARE(form().updateButton()->text(), QString("&Update"));
    }

    // The test expects the label "&Blue" exactly, with no colon, unlike the other five. Hue runs
    // to 359, while the other five fields run to 255.
    void theFieldsCarryTheirLabelsAndRanges() {
        const QList<QLabel*> labels = form().findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels) texts << l->text();
        for (const char* t : {"&Hue:", "&Sat:", "&Val:", "&Red:", "&Green:", "&Blue"}) QVERIFY2(texts.contains(t), t);
        QCOMPARE(form().hueBox()->maximum(), 359);
        for (QSpinBox* b :
             {form().saturationBox(), form().valueBox(), form().redBox(), form().greenBox(), form().blueBox()})
            QCOMPARE(b->maximum(), 255);
    }

    void editingHsvRecomputesRgb_data() {
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("sat");
        QTest::addColumn<int>("val");
        QTest::addColumn<Rgb>("rgb");
        QTest::newRow("red") << 0 << 255 << 255 << Rgb{255, 0, 0};
        QTest::newRow("green") << 120 << 255 << 255 << Rgb{0, 255, 0};
        QTest::newRow("blue") << 240 << 255 << 255 << Rgb{0, 0, 255};
        QTest::newRow("yellow") << 60 << 255 << 255 << Rgb{255, 255, 0};
        QTest::newRow("half") << 90 << 128 << 200 << Rgb{133, 200, 100};
    }
    // Value, saturation and hue are typed one after another, and the HSV fields must still read
    // exactly what was typed. An HSV edit therefore recomputes RGB without rewriting the other HSV
    // fields. Only From, the current colour, changes, and its button shows the new colour.
    void editingHsvRecomputesRgb() {
        QFETCH(int, hue);
        QFETCH(int, sat);
        QFETCH(int, val);
        QFETCH(Rgb, rgb);
        type(form().valueBox(), val);
        type(form().saturationBox(), sat);
        type(form().hueBox(), hue);
        QCOMPARE(hsvFields(form()), (Hsv{hue, sat, val}));
        QCOMPARE(fields(form()), rgb);
        QCOMPARE(form().colour(CPaletteForm::From), rgb);
        QCOMPARE(form().fromButton()->colour(), rgb);
        QCOMPARE(form().colour(CPaletteForm::To), (Rgb{255, 255, 255})); // the other stays
    }

    // Starting from black, red 255 gives hue 0 at full saturation. Adding blue 255 makes magenta,
    // hue 300. Adding green 255 makes white, where saturation drops to 0 and hue has no meaning,
    // so the field keeps its last value of 300 instead of jumping to 0.
    void editingRgbRecomputesHsvAndGreyKeepsTheHue() {
        type(form().redBox(), 255);
        QCOMPARE(hsvFields(form()), (Hsv{0, 255, 255}));
        type(form().blueBox(), 255);
        QCOMPARE(hsvFields(form()), (Hsv{300, 255, 255}));
        type(form().greenBox(), 255); // white: saturation 0, the hue stays where it was
        QCOMPARE(hsvFields(form()), (Hsv{300, 0, 255}));
        QCOMPARE(form().colour(CPaletteForm::From), (Rgb{255, 255, 255}));
    }

    // Clicking To makes it current, unchecks From and loads white into the fields. Typing green 0
    // then turns To into magenta, while From stays black.
    void choosingToShowsItsColourAndEditsIt() {
        QTest::mouseClick(form().toButton(), Qt::LeftButton);
        QCOMPARE(form().current(), CPaletteForm::To);
        QVERIFY(form().toButton()->isChecked());
        QVERIFY(!form().fromButton()->isChecked());
        QCOMPARE(fields(form()), (Rgb{255, 255, 255}));
        type(form().greenBox(), 0);
        QCOMPARE(form().colour(CPaletteForm::To), (Rgb{255, 0, 255}));
        QCOMPARE(form().toButton()->colour(), (Rgb{255, 0, 255}));
        QCOMPARE(form().colour(CPaletteForm::From), (Rgb{0, 0, 0}));
    }

    // Value is typed first, so the picks have a non-black value to keep. The corner clicks show
    // the layout: hue runs from 0 at the left to 359 at the right, and saturation from 255 at the
    // top to 0 at the bottom.
    void theFieldSetsHueAndSaturationAndKeepsTheValue() {
        type(form().valueBox(), 200);
        HueSatField* field = form().field();
        const int w = field->width(), h = field->height();
        // (QTest takes the point (0, 0) for the widget's centre.)
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(1, 1));
        // The test expects the field to agree with hueAtColumn and levelAtRow, so the expected
        // point is computed rather than written out. The bounds on the next line only confirm that
        // (1, 1) lies near hue 0 and full saturation.
        const Hsv nearTopLeft{hueAtColumn(1, 0, w), levelAtRow(1, 0, h), 200};
        QVERIFY(nearTopLeft.hue <= 2 && nearTopLeft.saturation >= 253);
        QCOMPARE(hsvFields(form()), nearTopLeft);
        QCOMPARE(fields(form()), hsvToRgb(nearTopLeft));
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(w - 1, h - 1)); // right, bottom
        QCOMPARE(hsvFields(form()), (Hsv{359, 0, 200}));
        QCOMPARE(fields(form()), (Rgb{200, 200, 200}));
        // Dragging picks all along the way, taking points outside at the edge.
        QTest::mousePress(field, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        // The move to (-20, -20) lies outside the field and is clamped to the corner (0, 0). That
        // gives hue 0 and saturation 255, and with value 200 the colour is RGB (200, 0, 0).
        QTest::mouseMove(field, QPoint(-20, -20));
        QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(hsvFields(form()), (Hsv{0, 255, 200}));
        QCOMPARE(fields(form()), (Rgb{200, 0, 0}));
        QCOMPARE(field->markerPoint(), QPoint(0, 0));
    }

    // The form starts black, so after typing hue 240 and saturation 255 the RGB is still black
    // until the bar raises the value. A click above the bar clamps to its top, value 255, which
    // gives pure blue. The bottom row gives value 0 and black, yet the hue field keeps 240.
    void theBarSetsTheValue() {
        type(form().hueBox(), 240);
        type(form().saturationBox(), 255);
        ValueBar* bar = form().valueBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, -3)); // above the bar: the top
        QCOMPARE(form().valueBox()->value(), 255);
        QCOMPARE(fields(form()), (Rgb{0, 0, 255}));
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, bar->height() - 1));
        QCOMPARE(form().valueBox()->value(), 0);
        QCOMPARE(fields(form()), (Rgb{0, 0, 0}));
        QCOMPARE(form().hueBox()->value(), 240); // hue and saturation stay
    }

    // Band 0 at the top is white (value 255), band 31 at the bottom is black (value 0), and the
    // values fall strictly from band to band.
    void theBarHas32BandsFromWhiteToBlack() {
        QCOMPARE(ValueBar::bandValue(0), 255);
        QCOMPARE(ValueBar::bandValue(31), 0);
        for (int k = 1; k < ValueBar::kBands; ++k) QVERIFY(ValueBar::bandValue(k) < ValueBar::bandValue(k - 1));
    }

    // The first signal argument carries From and the second carries To, whichever one is current.
    // Setting To while From is current leaves the fields showing From.
    void updateSendsBothColours() {
        QSignalSpy spy(&form(), &CPaletteForm::updateRequested);
        form().setColour(CPaletteForm::From, {10, 20, 30});
        form().setColour(CPaletteForm::To, {200, 100, 0});
        QCOMPARE(fields(form()), (Rgb{10, 20, 30})); // the current one is shown
        QTest::mouseClick(form().updateButton(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].value<Rgb>(), (Rgb{10, 20, 30}));
        QCOMPARE(spy[0][1].value<Rgb>(), (Rgb{200, 100, 0}));
    }
};

QTEST_MAIN(PaletteFormTest)
#include "palette_form_test.moc"
