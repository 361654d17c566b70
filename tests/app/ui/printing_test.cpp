// Printing and copying what a new user saw wrong: Page Setup's paper, orientation and margins
// reach every print and preview of images and charts; the printed colour bar shows its strip
// at a size seen on paper; a chart is laid out on the printed page, and printed and copied
// without its cursor; the colour bar's numbers never overlap; the chart legend grows its window
// with a larger font; tick units too small for the axis leave labels that fit.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "charts/ui/chart_view.h"
#include "charts/ui/hist_view.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_test_support.h"
#include "image/image_doc.h"
#include "platform/page_setup.h"
#include "platform/qsettings_store.h"

#include <QMdiArea>
#include <QMimeData>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

namespace {

QPageLayout landscape() {
    return QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(31, 32, 33, 34),
                       QPageLayout::Millimeter);
}

/// Reads the printer's layout from the next print preview and closes it.
void readPreview(QPageLayout* out) {
    test::whenModal([out](QWidget* w) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
        QVERIFY(preview);
        *out = preview->printer()->pageLayout();
        preview->reject();
    });
}

bool isGrey(QRgb c, int lo, int hi) {
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) >= lo && qRed(c) <= hi;
}

} // namespace

class PrintingTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;

    CMainFrame& main() { return m_app->mainFrame(); }
    CImageView* showImage(std::unique_ptr<CImageDoc> doc) {
        CDoc* d = main().adoptDocument(std::move(doc));
        const auto frames = main().framesOf(*d);
        main().mdiArea()->setActiveSubWindow(frames.front());
        auto* frame = dynamic_cast<CImageFrame*>(frames.front()->widget());
        return frame ? frame->activeView() : nullptr;
    }
    CHistView* histogram() {
        CImageView* v = showImage(test::image8(16, 8, [](int x, int) { return x < 8 ? 40 : 200; }));
        if (!v) return nullptr;
        v->selectAll();
        CDoc* doc = m_app->newDocument(DocType::Histogram);
        if (!doc) return nullptr;
        const auto frames = main().framesOf(*doc);
        main().mdiArea()->setActiveSubWindow(frames.front());
        auto* view = dynamic_cast<CHistView*>(frames.front()->widget());
        if (view) view->setFocus();
        return view;
    }

private slots:
    void init() {
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([](const QString&) {});
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        main().resize(1000, 700);
    }
    void cleanup() {
        m_app.reset();
        setPageSetupLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                       QPageLayout::Millimeter));
    }

    void pageSetupReachesImagePreviews() {
        QVERIFY(showImage(test::image8(20, 10, [](int x, int) { return x; })));
        m_app->setPageLayout(landscape());
        QPageLayout seen;
        readPreview(&seen);
        QVERIFY(main().dispatch(viewcmd::kPrintPreview));
        QCOMPARE(seen.orientation(), QPageLayout::Landscape);
        QCOMPARE(seen.pageSize().id(), QPageSize::A5);
        QCOMPARE(qRound(seen.margins(QPageLayout::Millimeter).left()), 31);
    }

    void pageSetupReachesChartPreviews() {
        QVERIFY(histogram());
        m_app->setPageLayout(landscape());
        QPageLayout seen;
        readPreview(&seen);
        QVERIFY(main().dispatch(chartcmd::kPrintPreview));
        QCOMPARE(seen.orientation(), QPageLayout::Landscape);
        QCOMPARE(qRound(seen.margins(QPageLayout::Millimeter).bottom()), 34);
    }

    void thePrintedColourBarShowsItsStrip() {
        // A black image on a page of 300 dots per inch: below it the grey strip of the colour
        // bar must be about as tall as on the screen in points (12), not 12 printer dots.
        CImageView* view = showImage(test::image8(40, 20, [](int, int) { return 0; }));
        QVERIFY(view);
        QImage page(1240, 1754, QImage::Format_RGB32); // A5 at 300 dpi
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            view->paintPage(p, page.rect().adjusted(100, 100, -100, -100), 1, 1);
        }
        const int x = page.width() / 2;
        int greyRows = 0;
        for (int y = 0; y < page.height(); ++y) greyRows += isGrey(page.pixel(x, y), 100, 160) ? 1 : 0;
        QVERIFY2(greyRows >= 12 * 300 / 72 * 9 / 10, qPrintable(QString::number(greyRows)));
    }

    void colourBarNumbersNeverOverlap() {
        QFont f;
        f.setPointSize(6);
        const QFontMetrics fm(f);
        for (int width = 20; width < 4000; width += 13) {
            const auto labels = CColorBar::scaleLabels(0, width, fm);
            QVERIFY(!labels.empty());
            QCOMPARE(labels.front().first, 0);
            int lastRight = -1000;
            for (const auto& [value, x] : labels) {
                const int w = fm.horizontalAdvance(QString::number(value));
                QVERIFY2(x - w / 2 > lastRight, qPrintable(QString("width %1 value %2").arg(width).arg(value)));
                lastRight = x - w / 2 + w;
            }
            QVERIFY(labels.size() <= 12);
        }
    }

    void aPrintedChartFillsThePageWithoutItsCursor() {
        CHistView* view = histogram();
        QVERIFY(view);
        view->resize(300, 200);
        QImage page(1240, 1754, QImage::Format_RGB32);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        page.fill(Qt::red);
        {
            QPainter p(&page);
            view->drawOutput(p, page.rect(), 300 / 72.0);
        }
        // Laid out on the whole page: white behind it (no window grey), the plot reaching far
        // down the page, not a copy of the 300 x 200 window in its top part.
        QCOMPARE(page.pixel(5, page.height() - 5), qRgb(255, 255, 255));
        QCOMPARE(page.pixel(page.width() - 5, 5), qRgb(255, 255, 255));
        int lowestBlack = 0;
        for (int y = 0; y < page.height(); ++y)
            if (page.pixel(page.width() / 2, y) == qRgb(0, 0, 0)) lowestBlack = y;
        QVERIFY2(lowestBlack > page.height() * 3 / 4, qPrintable(QString::number(lowestBlack)));
        // The screen's own layout is back.
        QVERIFY(view->plotRect().bottom() < 200);
    }

    void copiesLeaveOutTheCursor() {
        CHistView* view = histogram();
        QVERIFY(view);
        view->resize(300, 200);
        view->relayout();
        // The cursor runs through the middle of its class on the screen; the copied picture
        // has the bar's colour there, no inverted line.
        const std::unique_ptr<QMimeData> data = view->makeCopyData();
        const QImage picture = qvariant_cast<QImage>(data->imageData());
        QImage screen(view->size(), QImage::Format_RGB32);
        view->render(&screen);
        const int cx = static_cast<int>(std::floor(view->mapX(0.5)));
        const int cy = view->plotRect().top() + 2;
        QVERIFY(screen.pixel(cx, cy) != picture.pixel(cx, cy));
        QCOMPARE(picture.pixel(cx, cy), qRgb(255, 255, 255));
    }

    void tooSmallTickUnitsLeaveLabelsThatFit() {
        ChartAxis axis;
        axis.setData(0, 255);
        axis.apply(ChartAxis::kAutoMax | ChartAxis::kAutoMin, 0, 255, 0.5, 0.1, 11);
        QVERIFY(axis.ticks().size() > 100);
        const auto labelled = CChartView::labelledTicks(axis, 8);
        QVERIFY(labelled.size() <= 9);
        QCOMPARE(labelled.front(), 0.0);
    }

    void aLargerFontWidensTheWindowSoThatTheLegendShowsWhole() {
        CHistView* view = histogram();
        QVERIFY(view);
        QCoreApplication::processEvents();
        QFont big = view->font();
        big.setPointSize(20);
        view->setChartFont(big, kDefaultChartTextColour);
        QCoreApplication::processEvents();
        view->relayout();
        const QStringList lines = view->legendLines();
        const auto rects = view->legendCellRects();
        QFont bold = big;
        bold.setBold(true);
        const QStringList header = lines[0].split('\t', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < header.size(); ++i)
            QCOMPARE(rects[0][i].width(), QFontMetrics(bold).horizontalAdvance(header[i].trimmed()));
    }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
