// Chart interaction: the histogram cursor and class-range selection by keys and mouse with
// their status panes and overlay, the Scale and Names dialogs with their refusals, copying
// as SVG with the series text, and printing.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "charts/hist_doc.h"
#include "charts/transect_doc.h"
#include "charts/ui/chart_dialogs.h"
#include "charts/ui/hist_view.h"
#include "charts/ui/transect_view.h"
#include "display/selection.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_test_support.h"
#include "platform/open_questions.h"
#include "platform/qsettings_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tarnu;

// Each test runs against a fresh CApp that init builds and cleanup destroys, so no documents,
// windows or settings carry over from one test to the next.
class ChartInteractionTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in init and reset in cleanup. The main frame and every document and view the tests
    // look at belong to it, so raw view pointers are only valid within one test.
    std::unique_ptr<CApp> m_app;

    // The settings INI and the printed PDF go into the temporary directory, which QTemporaryDir
    // removes when the test object is destroyed.
    QString path(const char* name) const { return m_dir.filePath(name); }

    /// A shown histogram of a 16 x 8 image: 64 pixels of 40 (left half), 64 of 200.
    CHistView* histogram() {
        // On any failure the helper returns nullptr, so the caller's QVERIFY stops the test
        // instead of dereferencing a missing view.
        CDoc* d = m_app->mainFrame().adoptDocument(test::image8(16, 8, [](int x, int) { return x < 8 ? 40 : 200; }));
        if (!d) return nullptr;
        auto frames = m_app->mainFrame().framesOf(*d);
        // The image's window is made active before the histogram is requested, so the histogram is
        // taken from this image.
        m_app->mainFrame().mdiArea()->setActiveSubWindow(frames.front());
        auto* hist = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        if (!hist) return nullptr;
        frames = m_app->mainFrame().framesOf(*hist);
        auto* view = dynamic_cast<CHistView*>(frames.front()->widget());
        if (!view) return nullptr;
        // Maximising and waiting for exposure gives grab() a real on-screen size. Focus lets the
        // key clicks act as the user's keys would. relayout brings plotRect, classCentre and the
        // axes up to date with that size before the tests read them.
        frames.front()->showMaximized();
        m_app->mainFrame().mdiArea()->setActiveSubWindow(frames.front());
        if (!QTest::qWaitForWindowExposed(view)) return nullptr;
        view->setFocus();
        view->relayout();
        return view;
    }

    // Index into the main frame's status panes. As the tests below show, panes 4 to 7 hold the
    // selected percentage, the first class, the last class and the pixel count.
    QString pane(int i) const { return m_app->mainFrame().paneText(i); }

private slots:
    // Messages are dropped here, unlike in the views test. The frame is shown because the helpers
    // wait for their chart windows to be exposed.
    void init() {
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([](const QString&) {});
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        m_app->mainFrame().resize(1100, 800);
        m_app->mainFrame().show();
    }
    void cleanup() { m_app.reset(); }

    // An 8-bit image gives 256 classes, 0 to 255. End and Home move the anchor together with the
    // cursor, so without Shift the selection stays a single class.
    void keysMoveTheCursorAndShiftSelectsARange() {
        CHistView* view = histogram();
        QVERIFY(view);
        QCOMPARE(view->classCount(), 256);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->selection().cursor, 255);
        QCOMPARE(view->selection().anchor, 255);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->selection().cursor, 0);
        // Ctrl+Right: one class; Right: the minor unit in classes.
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(view->selection().cursor, 1);
        // The step is worked out from the axis's minor unit, so the expected cursor position
        // follows whatever minor unit the layout chose.
        const int minor = HistSelection::Step(view->xAxis().minor, 1);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->selection().cursor, 1 + minor);
        QVERIFY(!view->selection().HasRange());

        // From class 100, Shift+End selects 100..255: the 64 pixels of 200.
        QTest::keyClick(view, Qt::Key_Home);
        // One Ctrl+Right moves one class, so 100 presses from Home leave the cursor on class 100
        // with no range.
        for (int i = 0; i < 100; ++i) QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view->selection().anchor, 100);
        QCOMPARE(view->selection().cursor, 255);
        // Classes 100 to 255 contain only the value 200, which is 64 of the 128 pixels: 64 / 128 =
        // 50.00%.
        QCOMPARE(pane(4), QString("50.00%"));
        QCOMPARE(pane(5), QString("100"));
        QCOMPARE(pane(6), QString("255"));
        QCOMPARE(pane(7), QString("64"));
        // The label may carry a mnemonic '&', so it is stripped before the comparison.
        QCOMPARE(m_app->mainFrame().paneLabel(4).remove('&'), QString("Percentage selected"));
        // Shift+Home: 0..100, the 64 pixels of 40; from class 0 Shift+End takes everything.
        QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
        // The anchor stays at 100 and the cursor goes to 0. First and Last order the two ends,
        // giving 0 to 100.
        QCOMPARE(view->selection().First(), 0);
        QCOMPARE(view->selection().Last(), 100);
        QCOMPARE(pane(7), QString("64"));
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        // With the anchor at 0 and the cursor at 255, all 128 pixels are selected: 128 / 128 =
        // 100.00%.
        QCOMPARE(pane(4), QString("100.00%"));
        QCOMPARE(pane(7), QString("128"));
        // A plain key collapses the selection onto the cursor class.
        QTest::keyClick(view, Qt::Key_PageDown);
        QVERIFY(!view->selection().HasRange());
        // The cursor: an XOR line, black where it crosses the white plot, white across a bar.
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < 100; ++i) QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        QImage image = view->grab().toImage();
        // Three rows below the plot's top edge, above the bars. Class 100 is empty, so the plot is
        // white there and the XOR line shows black. Four pixels to the right is plain plot.
        const int top = view->plotRect().top() + 3;
        const int cx = static_cast<int>(std::floor(view->classCentre(100)));
        QCOMPARE(image.pixelColor(cx, top), QColor(Qt::black));
        QCOMPARE(image.pixelColor(cx + 4, top), QColor(Qt::white));
        QTest::keyClick(view, Qt::Key_Home);
        // Class 40 holds 64 pixels, the tallest bar, so near the plot's bottom the cursor crosses
        // black and XOR turns it white.
        for (int i = 0; i < 40; ++i) QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        image = view->grab().toImage();
        const int bx = static_cast<int>(std::floor(view->classCentre(40)));
        QCOMPARE(image.pixelColor(bx, view->plotRect().bottom() - 2), QColor(Qt::white));
    }

    void theMouseSelectsClassesAndTheOverlayShowsThem() {
        CHistView* view = histogram();
        QVERIFY(view);
        const int y = view->plotRect().center().y();
        // Both points sit at the vertical middle of the plot. The drag runs from the centre of
        // class 30 to the centre of class 60.
        const QPoint from(static_cast<int>(view->classCentre(30)), y), to(static_cast<int>(view->classCentre(60)), y);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        QCOMPARE(view->selection().First(), 30);
        QCOMPARE(view->selection().Last(), 60);
        // The release ends the drag. Classes 30 to 60 include class 40, so 64 of the 128 pixels
        // are selected, which is 50.00%.
        QVERIFY(!view->selection().dragging);
        QCOMPARE(pane(7), QString("64"));
        QCOMPARE(pane(4), QString("50.00%"));

        const QImage image = view->grab().toImage();
        const int top = view->plotRect().top() + 3;
        // The band over the selected classes; white outside it; the XOR cursor line is black on
        // white.
        QVERIFY(image.pixelColor(static_cast<int>(view->classCentre(45)) + 1, top) != QColor(Qt::white));
        // Class 100 is outside the band and is empty, so it stays white.
        QCOMPARE(image.pixelColor(static_cast<int>(view->classCentre(100)), top), QColor(Qt::white));
        // Shift+press extends from the old anchor; a press past the end is clamped.
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(view->plotRect().right() + 1, y));
        QCOMPARE(view->selection().anchor, 30);
        QCOMPARE(view->selection().cursor, 255);
    }

    // Passing true builds the histogram form of the dialog, with Ignore-zero and Accumulate boxes
    // and no Rotate. Edits 0 to 3 are read as minimum, maximum, major and minor units, and each
    // counts only once its Auto box is unchecked.
    void scaleDialogRefusesBadFieldsAndKeepsItselfOpen() {
        ScaleFields f;
        ChartScaleDialog dialog(f, true, nullptr);
        QStringList messages;
        dialog.setMessageSink([&](const QString& t) { messages << t; });
        QVERIFY(dialog.ignoreZeroBox() && dialog.accumulateBox());
        QVERIFY(!dialog.rotateBox());
        dialog.autoBox(2)->setChecked(false);
        dialog.edit(2)->setText("0");
        dialog.show();
        // A refused accept reports through the sink and leaves the dialog open, so the user can
        // correct the field.
        dialog.accept();
        QCOMPARE(messages, QStringList{"Tick units must be positive"});
        QVERIFY(dialog.isVisible());
        dialog.edit(2)->setText("5");
        dialog.autoBox(0)->setChecked(false);
        dialog.autoBox(1)->setChecked(false);
        dialog.edit(0)->setText("10");
        dialog.edit(1)->setText("10");
        dialog.accept();
        // A minimum of 10 with a maximum of 10 is refused. The maximum must be strictly greater.
        QCOMPARE(messages.value(1), QString("The maximum value must be greater than the minimum value"));
        dialog.edit(1)->setText("20");
        dialog.autoBox(3)->setChecked(false);
        dialog.edit(3)->setText("-1");
        dialog.accept();
        QCOMPARE(messages.value(2), QString("Tick units must be positive"));
        // Setting the minor unit back to automatic takes the bad -1 out of the check.
        dialog.autoBox(3)->setChecked(true);
        dialog.accumulateBox()->setChecked(true);
        dialog.accept();
        // No new message was added, so this accept succeeded and the typed values were stored in
        // fields().
        QCOMPARE(messages.size(), 3);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.fields().min, 10.0);
        QCOMPARE(dialog.fields().max, 20.0);
        QCOMPARE(dialog.fields().major, 5.0);
        QVERIFY(dialog.fields().accumulate);

        // Passing false builds the form used by other charts, with Rotate instead of the histogram
        // boxes.
        ChartScaleDialog other(f, false, nullptr);
        QVERIFY(other.rotateBox() && !other.ignoreZeroBox());
    }

    // There are 90 pixels of 0 and 10 of 5. Class 0 sets the Y data maximum at 90 until zero is
    // ignored, which leaves the 10 fives as the tallest class.
    void scaleOfAHistogramAccumulatesAndIgnoresZero() {
        CDoc* d = m_app->mainFrame().adoptDocument(test::image8(10, 10, [](int x, int) { return x < 9 ? 0 : 5; }));
        QVERIFY(d);
        m_app->mainFrame().mdiArea()->setActiveSubWindow(m_app->mainFrame().framesOf(*d).front());
        auto* hist = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        QVERIFY(hist);
        auto* view = dynamic_cast<CHistView*>(m_app->mainFrame().framesOf(*hist).front()->widget());
        QVERIFY(view);
        view->relayout();
        QCOMPARE(view->yAxis().dataMax, 90.0);
        ScaleFields f = view->scaleFields();
        f.ignoreZero = true;
        view->applyScale(f);
        QCOMPARE(view->yAxis().dataMax, 10.0);
        QVERIFY(view->yAxis().axisMax >= 10 && view->yAxis().axisMax < 90);
        f.accumulate = true;
        view->applyScale(f);
        QVERIFY(view->cumulative());
        // The cumulative counts end at the total of 100 pixels, because the zeros count again once
        // ignoreZero is off.
        QCOMPARE(view->yAxis().dataMax, 100.0);
        // A fixed Y range stays as typed.
        f.accumulate = false;
        // Only the tick units stay automatic, so the typed 0 to 50 range is used without rounding.
        f.automatic = ChartAxis::kAutoMajor | ChartAxis::kAutoMinor;
        f.min = 0;
        f.max = 50;
        view->applyScale(f);
        QCOMPARE(view->yAxis().axisMax, 50.0);
        QCOMPARE(view->scaleFields().max, 50.0);
    }

    void namesDialogChangesTheChartTexts() {
        CHistView* view = histogram();
        QVERIFY(view);
        CHistDoc& doc = view->document();
        // Clearing the flag first means IsModified afterwards shows whether applyNames itself
        // changed the document.
        doc.SetModifiedFlag(false);
        ChartNamesDialog dialog(view->nameFields());
        dialog.chartNameEdit()->setText("Band 4");
        dialog.xNameEdit()->setText("DN");
        dialog.showDescriptionBox()->setChecked(false);
        dialog.showLegendBox()->setChecked(false);
        view->applyNames(dialog.fields());
        QCOMPARE(doc.chart().chartName, std::string("Band 4"));
        QCOMPARE(doc.chart().xAxisName, std::string("DN"));
        QVERIFY(!doc.chart().showDescription);
        QVERIFY(!view->showLegend());
        QVERIFY(doc.IsModified());
        // Unchanged names leave the document unmodified.
        doc.SetModifiedFlag(false);
        // Applying the view's own current fields changes no text, so the flag stays clear.
        view->applyNames(view->nameFields());
        QVERIFY(!doc.IsModified());
        // A colour change alone marks the document modified. The value is stored exactly as
        // passed.
        view->setChartFont(view->font(), 0x0000FF);
        QCOMPARE(doc.chart().textColour, 0x0000FF);
        QVERIFY(doc.IsModified());
    }

    void copyPutsSvgAndTheSeriesTextOnTheClipboard() {
        CHistView* view = histogram();
        QVERIFY(view);
        CommandState st;
        // The Copy command must report itself enabled before it is run, and handleCommand returns
        // true once it has handled it.
        QVERIFY(view->updateCommand(chartcmd::kCopy, st));
        QVERIFY(st.enabled);
        QVERIFY(view->handleCommand(chartcmd::kCopy));
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const QByteArray svg = mime->data("image/svg+xml");
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("</svg>"));
        // Empty lines are skipped, leaving one line per class, so the line index equals the class:
        // class 40 has 64 pixels, class 41 none, class 200 64.
        const QStringList lines = mime->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 256);
        QCOMPARE(lines.value(40), QString("64"));
        QCOMPARE(lines.value(41), QString("0"));
        QCOMPARE(lines.value(200), QString("64"));
    }

    void copyOfATransectIsItsSamples() {
        // Each pixel's value is 3 × x. The line from (0, 2) to (4, 2) therefore samples 0, 3, 6, 9
        // and 12, and the copied text ends every sample with a newline.
        CDoc* d = m_app->mainFrame().adoptDocument(test::image8(12, 6, [](int x, int) { return 3 * x; }));
        QVERIFY(d);
        m_app->mainFrame().mdiArea()->setActiveSubWindow(m_app->mainFrame().framesOf(*d).front());
        auto* frame = dynamic_cast<CImageFrame*>(m_app->mainFrame().framesOf(*d).front()->widget());
        QVERIFY(frame && frame->activeView());
        CSelection s = frame->activeView()->selection();
        s.Place(SelectionMode::Line, {0, 2}, {4, 2});
        frame->activeView()->setSelection(s);
        auto* transect = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(transect);
        auto* view = dynamic_cast<CTransectView*>(m_app->mainFrame().framesOf(*transect).front()->widget());
        QVERIFY(view);
        QVERIFY(view->handleCommand(chartcmd::kCopy));
        QCOMPARE(QApplication::clipboard()->text(), QString("0\n3\n6\n9\n12\n"));
        QVERIFY(QApplication::clipboard()->mimeData()->data("image/svg+xml").contains("<svg"));
        // Other charts offer Rotate instead of the histogram's boxes: the samples then run up.
        ChartScaleDialog dialog(view->scaleFields(), false);
        QVERIFY(dialog.rotateBox());
        // After a fixed resize and relayout, the unrotated X axis runs over the indexes 0 to 4 and
        // Y over the values up to 12. Rotation swaps the two.
        view->resize(400, 300);
        view->relayout();
        QCOMPARE(view->xAxis().dataMax, 4.0);
        QCOMPARE(view->yAxis().dataMax, 12.0);
        ScaleFields f = view->scaleFields();
        f.rotate = true;
        view->applyScale(f);
        QVERIFY(view->rotated());
        QCOMPARE(view->xAxis().dataMax, 12.0);
        QCOMPARE(view->yAxis().dataMax, 4.0);
        const QImage image = view->grab().toImage();
        // Sample 2 (value 6) is drawn at value 6 across, index 2 up.
        const int x = static_cast<int>(std::lround(view->mapX(6))), y = static_cast<int>(std::lround(view->mapY(2)));
        bool onLine = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) onLine = onLine || image.pixelColor(x + dx, y + dy) == QColor(Qt::black);
        QVERIFY(onLine);
        // On the same row at value 11 the plot is far from the line and is white.
        QCOMPARE(image.pixelColor(static_cast<int>(view->mapX(11)), y), QColor(Qt::white));
    }

    void printingDrawsThePage() {
        CHistView* view = histogram();
        QVERIFY(view);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("chart.pdf"));
        // The page is printed into a PDF file. A file larger than 500 bytes is taken as evidence
        // that the chart, and not just an empty page, was drawn.
        view->print(printer);
        QVERIFY(QFileInfo(path("chart.pdf")).size() > 500);
    }
};

// QTEST_MAIN supplies main with a QApplication. The moc include is needed because this Q_OBJECT
// class is declared in the .cpp file.
QTEST_MAIN(ChartInteractionTest)
#include "chart_interaction_test.moc"
