// The chart frame's commands in the workbench: the Chart menu (Scale, Names, Font, Redisplay)
// enabled by the one update pass, Ctrl+drag of a chart, print preview, the "Redisplay
// Transect" dialog, the Coords switch of transects, legends written in the Names dialog, and
// histograms and transects that follow the stretch output switch.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "charts/hist_doc.h"
#include "charts/transect_doc.h"
#include "charts/ui/chart_dialogs.h"
#include "charts/ui/hist_view.h"
#include "charts/ui/transect_dialog.h"
#include "charts/ui/transect_view.h"
#include "display/selection.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_test_support.h"
#include "platform/open_questions.h"
#include "platform/qsettings_store.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

using namespace tarnu;

namespace {

/// Runs `act` on the next modal dialog once it shows (then the dialog must be closed by act).
void onNextModal(std::function<void(QWidget*)> act) {
    // Polls with zero-delay timers until a modal widget is active. The dialog only appears after
    // the dispatched command has opened it, and act must close it or that command never returns.
    QTimer::singleShot(0, [act = std::move(act)]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            onNextModal(std::move(act));
            return;
        }
        act(w);
    });
}

// Maps each byte j to 255 - j, so stretched outputs are easy to predict.
StretchTable inverted() {
    StretchTable t{};
    for (int j = 0; j < 256; ++j) t[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(255 - j);
    return t;
}

} // namespace

class ChartFrameTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in init and destroyed in cleanup, so each test starts with a fresh application and
    // settings.
    std::unique_ptr<CApp> m_app;

    // Every file, including the settings INI, goes into the temporary directory owned by the test
    // object.
    QString path(const char* name) const { return m_dir.filePath(name); }
    CMainFrame& main() { return m_app->mainFrame(); }

    // Adopts an image document, activates its first frame and returns that frame's active view.
    // Returns null if adoption fails or the widget is not an image frame.
    CImageView* showImage(std::unique_ptr<CImageDoc> doc) {
        CDoc* d = main().adoptDocument(std::move(doc));
        if (!d) return nullptr;
        const auto frames = main().framesOf(*d);
        main().mdiArea()->setActiveSubWindow(frames.front());
        auto* frame = dynamic_cast<CImageFrame*>(frames.front()->widget());
        return frame ? frame->activeView() : nullptr;
    }

    // Activates and maximizes the first frame of doc, waits until the view is exposed, lays it out
    // and runs the command update pass. Action states then match this view. Returns null if any
    // step fails.
    template <class View> View* show(CDoc* doc) {
        if (!doc) return nullptr;
        const auto frames = main().framesOf(*doc);
        if (frames.empty()) return nullptr;
        auto* view = dynamic_cast<View*>(frames.front()->widget());
        frames.front()->showMaximized();
        main().mdiArea()->setActiveSubWindow(frames.front());
        if (!view || !QTest::qWaitForWindowExposed(view)) return nullptr;
        view->setFocus();
        view->relayout();
        main().updateCommands();
        return view;
    }

    /// A histogram of a whole 16 x 8 image, 40 on the left half, 200 on the right.
    CHistView* histogram() {
        // The new histogram is made from the active image, so the image has to be shown first.
        if (!showImage(test::image8(16, 8, [](int x, int) { return x < 8 ? 40 : 200; }))) return nullptr;
        return show<CHistView>(m_app->newDocument(DocType::Histogram));
    }

    /// A transect of three series with 5 samples each.
    CTransectView* transect() {
        // Series s holds 10(s + 1) + i: series 0 is 10..14, series 1 is 20..24 and series 2 is
        // 30..34. Each uses the default three-series pen.
        auto doc = std::make_unique<CTransectDoc>();
        std::vector<TransectSeries> series;
        for (int s = 0; s < 3; ++s) {
            TransectSeries t;
            t.colour = CTransectDoc::DefaultColour(s, 3);
            t.penStyle = CTransectDoc::DefaultStyle(s, 3);
            for (int i = 0; i < 5; ++i) t.samples.push_back(10.0 * (s + 1) + i);
            series.push_back(std::move(t));
        }
        // A failed SetSeries ends the helper with null, so the caller's QVERIFY fails.
        if (!doc->SetSeries(std::move(series))) return nullptr;
        doc->chart().seriesNames = "Red|Green|Blue";
        return show<CTransectView>(main().adoptDocument(std::move(doc)));
    }

private slots:
    void init() {
        // Settings are written to an INI file in the temporary directory, so tests never touch
        // user settings.
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        // Messages are dropped, so no message box can block the test.
        m_app->setMessageSink([](const QString&) {});
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        // A fixed window size keeps chart layouts and the pixel positions used below repeatable.
        main().resize(1100, 800);
        main().show();
    }
    void cleanup() { m_app.reset(); }

    // Only the relative order is checked, so other menus may sit between these.
    void menusKeepTheirOrderWhoeverMakesThemFirst() {
        QStringList titles;
        for (QAction* a : main().menuBar()->actions())
            if (a->menu()) titles << a->menu()->title();
        const QStringList order = {"&File", "&Edit", "&View", "&Chart", "&Reflect", "&Stretch", "&Window", "&Help"};
        qsizetype last = -1;
        for (const QString& t : order) {
            const qsizetype at = titles.indexOf(t);
            QVERIFY2(at > last, qPrintable(titles.join(' ')));
            last = at;
        }
    }

    void chartMenuHoldsTheChartCommands() {
        QMenu* chart = main().menu("&Chart");
        QVERIFY(chart);
        // Each chart command must exist, carry this text and a status tip, and sit in the Chart
        // menu.
        const std::pair<int, const char*> expected[] = {{chartcmd::kScale, "&Scale..."},
                                                        {chartcmd::kNames, "&Names..."},
                                                        {chartcmd::kFont, "&Font..."},
                                                        {chartcmd::kRedisplay, "Re&display..."}};
        for (const auto& [id, text] : expected) {
            QAction* a = main().action(id);
            QVERIFY2(a, text);
            QCOMPARE(a->text(), QString(text));
            QVERIFY(!a->statusTip().isEmpty());
            QVERIFY(chart->actions().contains(a));
        }
        // An image window: the chart commands are not its own.
        QVERIFY(showImage(test::image8(8, 8, [](int x, int) { return x; })));
        // The update pass must run after the image shows, or the actions keep their earlier state.
        main().updateCommands();
        QVERIFY(!main().action(chartcmd::kScale)->isEnabled());
        QVERIFY(!main().action(chartcmd::kNames)->isEnabled());
        // A histogram: Scale, Names, Font and printing, but no Redisplay.
        QVERIFY(histogram());
        // A histogram enables Scale, Names, Font, print preview and copy.
        for (int id : {chartcmd::kScale, chartcmd::kNames, chartcmd::kFont, chartcmd::kPrintPreview, chartcmd::kCopy})
            QVERIFY2(main().action(id)->isEnabled(), qPrintable(QString::number(id)));
        // Redisplay is for transects only, so it stays disabled here.
        QVERIFY(!main().action(chartcmd::kRedisplay)->isEnabled());
        // A transect also takes Redisplay and Coords.
        QVERIFY(transect());
        QVERIFY(main().action(chartcmd::kRedisplay)->isEnabled());
        QVERIFY(main().action(chartcmd::kCoords)->isEnabled());
        // Coords starts unchecked for a new transect view.
        QVERIFY(!main().action(chartcmd::kCoords)->isChecked());
    }

    void namesFromTheMenuChangeTheChart() {
        CHistView* view = histogram();
        QVERIFY(view);
        bool seen = false;
        // Records whether the dialog is the names dialog, sets the chart name if so and accepts.
        // Any dialog is accepted, so the dispatch returns either way.
        onNextModal([&seen](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            auto* names = dynamic_cast<ChartNamesDialog*>(w);
            seen = names != nullptr;
            if (names) names->chartNameEdit()->setText("Band 3");
            if (dialog) dialog->accept();
        });
        QVERIFY(main().dispatch(chartcmd::kNames));
        QVERIFY(seen);
        QCOMPARE(view->document().chart().chartName, std::string("Band 3"));
        // A changed chart name marks the document modified.
        QVERIFY(view->document().IsModified());

        seen = false;
        onNextModal([&seen](QWidget* w) {
            auto* scale = dynamic_cast<ChartScaleDialog*>(w);
            seen = scale != nullptr;
            // Any other dialog is rejected, so the command returns and the later checks fail.
            if (!scale) return static_cast<void>(qobject_cast<QDialog*>(w)->reject());
            // Turning off automatic scaling for axis 1 and entering 100 fixes the y axis maximum
            // at 100.
            scale->autoBox(1)->setChecked(false);
            scale->edit(1)->setText("100");
            scale->accept();
        });
        QVERIFY(main().dispatch(chartcmd::kScale));
        QVERIFY(seen);
        QCOMPARE(view->yAxis().axisMax, 100.0);
    }

    void ctrlDragCarriesTheCopyData() {
        CHistView* view = histogram();
        QVERIFY(view);
        std::unique_ptr<QMimeData> dragged;
        // The drag runner is replaced so the data is captured instead of starting a real drag.
        view->setDragRunner([&dragged](std::unique_ptr<QMimeData> d) { dragged = std::move(d); });
        const HistSelection before = view->selection();
        const QPoint at = view->plotRect().center();
        // A Ctrl press and release at the plot centre is enough to start the drag.
        QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, at);
        QVERIFY(dragged);
        // The drag carries an SVG picture, a PNG at the view's size and the series text.
        QVERIFY(dragged->data("image/svg+xml").contains("<svg"));
        QImage png;
        QVERIFY(png.loadFromData(dragged->data("image/png"), "PNG"));
        QCOMPARE(png.size(), view->size());
        QCOMPARE(dragged->text(), view->seriesText());
        QCOMPARE(dragged->text().split('\n', Qt::SkipEmptyParts).value(40), QString("64"));
        // The press started no class selection.
        QCOMPARE(view->selection().anchor, before.anchor);
        QCOMPARE(view->selection().cursor, before.cursor);
        // Without Ctrl the press selects and nothing is dragged.
        dragged.reset();
        // A plain click goes to selection and produces no drag data.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(!dragged);
    }

    void printPreviewShowsOnePage() {
        CHistView* view = histogram();
        QVERIFY(view);
        int pages = -1;
        // Renders the preview so pageCount is current, then rejects the dialog so the command
        // returns.
        onNextModal([&pages](QWidget* w) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
            if (auto* widget = preview ? preview->findChild<QPrintPreviewWidget*>() : nullptr) {
                widget->updatePreview();
                pages = widget->pageCount();
            }
            qobject_cast<QDialog*>(w)->reject();
        });
        QVERIFY(main().dispatch(chartcmd::kPrintPreview));
        QCOMPARE(pages, 1);
    }

    void redisplayTransectChangesPensAtOnce() {
        CTransectView* view = transect();
        QVERIFY(view);
        CTransectDoc& doc = view->document();
        // Clearing the flag lets the test see that a pen change sets it again.
        doc.SetModifiedFlag(false);
        int redraws = 0;
        // The dialog is built directly, not through the menu; the callback counts redraw requests.
        RedisplayTransectDialog dialog(doc, [&redraws] { ++redraws; });
        QCOMPARE(dialog.seriesList()->count(), 3);
        QCOMPARE(dialog.seriesList()->item(1)->text(), QString("Green"));
        // Series 0's colour reference 0x0000FF shows as QColor(255, 0, 0) in the list.
        QCOMPARE(dialog.seriesList()->item(0)->foreground().color(), QColor(255, 0, 0));
        // Five line styles are offered, the last being "dash dot dot".
        QCOMPARE(dialog.styleList()->count(), 5);
        QCOMPARE(dialog.styleList()->itemText(4), QString("dash dot dot"));

        // Picking series 1 and then style 2 writes the style at once and asks for one redraw.
        dialog.seriesList()->setCurrentRow(1);
        dialog.styleList()->setCurrentIndex(2);
        QCOMPARE(doc.Series(1).penStyle, 2);
        QVERIFY(doc.IsModified());
        QCOMPARE(redraws, 1);

        // The chooser returns navy QColor(0, 0, 128), stored as colour reference 0x800000 with
        // blue in the third byte.
        dialog.setColourChooser([](const QColor&) { return std::optional<QColor>(QColor(0, 0, 128)); });
        dialog.colourButton()->click();
        QCOMPARE(doc.Series(1).colour, 0x800000);
        QCOMPARE(dialog.seriesList()->item(1)->foreground().color(), QColor(0, 0, 128));
        // A cancelled chooser keeps the colour.
        dialog.setColourChooser([](const QColor&) { return std::optional<QColor>(); });
        dialog.colourButton()->click();
        QCOMPARE(doc.Series(1).colour, 0x800000);
        // The cancelled chooser asked for no redraw: two changes, two redraws.
        QCOMPARE(redraws, 2);

        // Hide: the series is no longer drawn; choosing a style shows it again.
        dialog.seriesList()->setCurrentRow(0);
        view->relayout();
        // Screen point of series 0 at sample 2, whose value is 10 + 2 = 12.
        const QPoint red(static_cast<int>(std::lround(view->mapX(2))), static_cast<int>(std::lround(view->mapY(12))));
        // Looks for pure red within one pixel above or below that point in a fresh grab of the
        // view.
        auto redNear = [&] {
            const QImage image = view->grab().toImage();
            for (int dy = -1; dy <= 1; ++dy)
                if (image.pixelColor(red.x(), red.y() + dy) == QColor(255, 0, 0)) return true;
            return false;
        };
        QVERIFY(redNear());
        dialog.hideButton()->click();
        // Hiding stores the hidden style and leaves no style selected in the list.
        QCOMPARE(doc.Series(0).penStyle, CTransectDoc::kHiddenStyle);
        QCOMPARE(dialog.styleList()->currentIndex(), -1);
        QVERIFY(!redNear());
        // Choosing a style for a hidden series gives it a pen again, and it is drawn.
        dialog.styleList()->setCurrentIndex(0);
        QCOMPARE(doc.Series(0).penStyle, 0);
        QVERIFY(redNear());
    }

    void redisplayCommandOpensTheDialog() {
        CTransectView* view = transect();
        QVERIFY(view);
        bool seen = false;
        onNextModal([&seen](QWidget* w) {
            // Only the dialog's type matters here; it is accepted at once.
            seen = dynamic_cast<RedisplayTransectDialog*>(w) != nullptr;
            qobject_cast<QDialog*>(w)->accept();
        });
        QVERIFY(main().dispatch(chartcmd::kRedisplay));
        QVERIFY(seen);
    }

    void transectCoordsShowMapPositions() {
        CImageView* image = showImage(test::image8(20, 10, [](int x, int) { return x; }));
        QVERIFY(image);
        auto& doc = image->document();
        CoordModel coords;
        // Linear metres at 30 per pixel in x and -30 in y, set on the image before the transect is
        // made.
        coords.SetLinear(CoordType::Metres, 500000, 4000000, 30, -30);
        doc.coords() = coords;
        CSelection s = image->selection();
        // Horizontal line from (2, 3) to (6, 3); the new transect is made from this selection of
        // the active image.
        s.Place(SelectionMode::Line, {2, 3}, {6, 3});
        image->setSelection(s);
        CTransectView* view = show<CTransectView>(m_app->newDocument(DocType::Transect));
        QVERIFY(view);
        // Sample 1 lies at pixel x = 3; pane 6 shows the sample index.
        view->showSample(1);
        QCOMPARE(main().paneLabel(4), QString("Pixel (X):"));
        QCOMPARE(main().paneText(4), QString("3"));
        QCOMPARE(main().paneText(6), QString("1"));
        // Coords switches the panes to map positions, so labels and text change once the cursor is
        // shown again.
        QVERIFY(main().dispatch(chartcmd::kCoords));
        QVERIFY(view->coordsShown());
        main().updateCommands();
        QVERIFY(main().action(chartcmd::kCoords)->isChecked());
        view->showSample(1);
        QCOMPARE(main().paneLabel(4), QString("Easting (X):"));
        QCOMPARE(main().paneLabel(5), QString("Northing (Y):"));
        // Pane 4 holds the formatted easting of sample 1's map position.
        QCOMPARE(main().paneText(4).toStdString(),
                 CoordModel::Format(CoordType::Metres, Axis::X, view->document().MapPosition(1).first));
    }

    void transectCursorRunsAlongTheSamples() {
        auto doc = std::make_unique<CTransectDoc>();
        TransectSeries t;
        // Forty samples of value 2i, with sample 7 missing.
        for (int i = 0; i < 40; ++i) t.samples.push_back(i == 7 ? std::nan("") : 2.0 * i);
        QVERIFY(doc->SetSeries({t}).ok());
        CTransectView* view = show<CTransectView>(main().adoptDocument(std::move(doc)));
        QVERIFY(view);
        // End moves to the last sample: pane 6 shows its index 39 and pane 7 its value 2 * 39 =
        // 78.
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->cursorSample(), 39);
        QCOMPARE(main().paneText(6), QString("39"));
        QCOMPARE(main().paneText(7), QString("78"));
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->cursorSample(), 0);
        // Ctrl+Right moves by exactly one sample.
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(view->cursorSample(), 1);
        // Right moves by the minor unit of the index axis, in samples.
        const int step = HistSelection::Step(view->xAxis().minor, 1.0);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->cursorSample(), 1 + step);
        // The mouse puts the cursor on the sample under it; a missing sample reads "?".
        const QPoint at(static_cast<int>(std::lround(view->mapX(7))), view->plotRect().center().y());
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(view->cursorSample(), 7);
        // Sample 7 is NaN, so the value pane shows "?".
        QCOMPARE(main().paneText(7), QString("?"));
        // The cursor is drawn on the screen: the plot column under it is no longer all white.
        const QImage image = view->grab().toImage();
        bool marked = false;
        // Scans the plot column under the cursor, leaving out two pixels at the top and bottom,
        // for any pixel that is not white.
        for (int y = view->plotRect().top() + 2; y < view->plotRect().bottom() - 2; ++y)
            marked = marked || image.pixelColor(at.x(), y) != QColor(Qt::white);
        QVERIFY(marked);
    }

    void legendFromNamesIsDrawnSavedAndReopened() {
        CHistView* view = histogram();
        QVERIFY(view);
        // The automatic legend has two lines, the first being the statistics header.
        const QStringList automatic = view->legendLines();
        QCOMPARE(automatic.size(), 2);
        QCOMPARE(automatic[0], QString::fromStdString(CHistDoc::LegendHeader()));
        // The dialog starts from the lines shown; leaving them keeps the statistics legend.
        ChartNamesDialog same(view->nameFields());
        QCOMPARE(same.legendEdit()->toPlainText(), automatic.join('\n'));
        // Applying the unchanged lines stores no custom legend, so the statistics legend stays.
        view->applyNames(same.fields());
        QVERIFY(view->document().chart().legend.empty());

        const int plotBottom = view->plotRect().bottom();
        ChartNamesDialog dialog(view->nameFields());
        // The edit uses plain newlines, while the stored legend uses CR LF line ends.
        dialog.legendEdit()->setPlainText("Survey 2024\nWater\tLand\nNotes");
        view->applyNames(dialog.fields());
        QCOMPARE(view->document().chart().legend, std::string("Survey 2024\r\nWater\tLand\r\nNotes"));
        QCOMPARE(view->legendLines(), (QStringList{"Survey 2024", "Water\tLand", "Notes"}));
        view->relayout();
        // The third legend line takes room from the plot, so its bottom moves up.
        QVERIFY(view->plotRect().bottom() < plotBottom); // room for a third legend line

        // Save, close and reopen from the .hst file; the custom legend must survive the round
        // trip.
        QVERIFY(m_app->saveDocumentTo(view->document(), path("legend.hst"), 0));
        CHistDoc* saved = &view->document();
        QVERIFY(m_app->closeDocument(*saved, false));
        const auto opened = m_app->openDocumentFile(path("legend.hst"));
        QCOMPARE(opened.size(), std::size_t(1));
        auto* again = dynamic_cast<CHistDoc*>(opened[0]);
        QVERIFY(again);
        QCOMPARE(again->chart().legend, std::string("Survey 2024\r\nWater\tLand\r\nNotes"));
        CHistView* reopened = show<CHistView>(again);
        QVERIFY(reopened);
        QCOMPARE(reopened->legendLines().size(), 3);

        // Hiding the legend is kept as well, and gives the plot the room back.
        ChartNamesDialog hide(reopened->nameFields());
        hide.showLegendBox()->setChecked(false);
        reopened->applyNames(hide.fields());
        QVERIFY(!reopened->showLegend());
        QVERIFY(m_app->saveDocumentTo(*again, path("hidden.hst"), 0));
        CHistDoc back;
        // A fresh document read straight from the file shows that the hidden flag is stored in the
        // file.
        QVERIFY(back.OnOpenDocument(path("hidden.hst").toStdString()).ok());
        QVERIFY(!back.chart().showLegend);
    }

    void seriesChooserListsTheSeriesAndFollowsTab() {
        auto doc = std::make_unique<CHistDoc>();
        std::vector<HistSeries> series(3);
        // Series k has counts k + 1, 5 and 7, so each series' first count tells them apart.
        for (int k = 0; k < 3; ++k) series[static_cast<std::size_t>(k)].counts = {std::uint32_t(k + 1), 5, 7};
        QVERIFY(doc->SetSeries(std::move(series)).ok());
        doc->chart().seriesNames = "Red|Green|Blue";
        CHistView* view = show<CHistView>(main().adoptDocument(std::move(doc)));
        QVERIFY(view);
        QComboBox* chooser = view->seriesChooser();
        QVERIFY(chooser->isVisible());
        QCOMPARE(chooser->count(), 3);
        QCOMPARE(chooser->itemText(2), QString("Blue"));
        // The chart starts below the bar.
        QVERIFY(view->plotRect().top() > chooser->geometry().bottom());
        chooser->setCurrentIndex(2);
        // setCurrentIndex alone does not emit activated, so the signal a user's choice sends is
        // emitted by hand.
        emit chooser->activated(2);
        QCOMPARE(view->series(), 2);
        // Series 2's first count is 3.
        QCOMPARE(view->seriesText().split('\n').value(0), QString("3"));
        // Tab moves from the last series back to the first, and the chooser follows.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(view->series(), 0);
        QCOMPARE(chooser->currentIndex(), 0);
        // One series needs no chooser.
        CHistView* single = histogram();
        QVERIFY(single);
        // A single-series histogram hides the chooser.
        QVERIFY(!single->seriesChooser()->isVisible());
    }

    void histogramFollowsTheStretchOutputSwitch() {
        // A 4 x 2 image whose value is x: values 0..3, two pixels each.
        CImageView* image = showImage(test::image8(4, 2, [](int x, int) { return x; }));
        QVERIFY(image);
        // The inverted table on channel 0 makes values 0..3 show as 255..252.
        image->display().setStretch(0, inverted());
        // With the switch on, the new histogram counts the stretched bytes: two pixels at each of
        // 255..252 and none at 0.
        m_app->settings().applyStretchToNew = true;
        auto* stretched = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        QVERIFY(stretched);
        QCOMPARE(stretched->Series(0).counts[255], 2u);
        QCOMPARE(stretched->Series(0).counts[252], 2u);
        QCOMPARE(stretched->Series(0).counts[0], 0u);

        // The image frame is activated again, so the second histogram is also made from the image.
        main().mdiArea()->setActiveSubWindow(main().framesOf(image->document()).front());
        m_app->settings().applyStretchToNew = false;
        auto* raw = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        QVERIFY(raw);
        // With the switch off, the counts are the raw values 0..3.
        QCOMPARE(raw->Series(0).counts[0], 2u);
        QCOMPARE(raw->Series(0).counts[3], 2u);
        QCOMPARE(raw->Series(0).counts[255], 0u);
    }

    void transectFollowsTheStretchOutputSwitch() {
        // 16-bit values 1000, 1500, ..., 3500 along each row.
        CImageView* image = showImage(test::image16(6, 2, [](int x, int) { return 1000 + 500 * x; }));
        QVERIFY(image);
        image->display().setStretch(0, inverted());
        CSelection s = image->selection();
        s.Place(SelectionMode::Line, {0, 0}, {5, 0});
        image->setSelection(s);
        const CDIB& dib = image->document().image();

        m_app->settings().applyStretchToNew = false;
        auto* raw = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(raw);
        // With the switch off the samples are the raw 16-bit values, from 1000 up to 3500.
        QCOMPARE(raw->Series(0).samples.front(), 1000.0);
        QCOMPARE(raw->Series(0).samples.back(), 3500.0);

        main().mdiArea()->setActiveSubWindow(main().framesOf(image->document()).front());
        m_app->settings().applyStretchToNew = true;
        auto* stretched = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(stretched);
        // SampleLine(line, true) gives the display bytes along the line. Under the inverted table
        // each stretched sample must be 255 minus that byte.
        const auto shown = dib.SampleLine(s.Line(), true);
        QCOMPARE(stretched->Series(0).samples.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) QCOMPARE(stretched->Series(0).samples[i], 255.0 - shown[i]);
    }
};

QTEST_MAIN(ChartFrameTest)
#include "chart_frame_test.moc"
