// The filters in the whole workbench: the filter menu, a filter run from the menu over an image
// window (sizes dialog, Status progress, the result window and its pixels, cancel), the
// options that decide where the result goes, filter blocks pasted onto image windows, filter
// files opened over an image, and filter documents made, edited and saved.
#include "app/ui/app.h"
#include "app/ui/filter_ui.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_commands.h"
#include "filters/ui/filter_dialogs.h"
#include "filters/ui/filter_form.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace tarnu;

namespace {

// Fills the test images: the result stays in 0..250, so a source pixel never holds 255. For
// example, value(2, 3) = (28 + 39 + 6) % 251 = 73.
int value(int x, int y) { return (x * x * 7 + y * 13 + x * y) % 251; }

/// Writes a native 8-bit image whose pixel (x, y) is value(x, y).
void writeNative(const QString& path, int w, int h, int (*v)(int, int) = value) {
    // Each row of the 8-bit block is indexed by x, one byte per pixel, and takes the low byte of
    // v(x, y).
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(v(x, y));
    CImageDoc doc;
    // A failing QVERIFY here returns only from this helper. openImage then catches the failure
    // because opening the file does not yield exactly one document.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    // The file is saved with the same format code, 3, that SetImage was given, so it reopens as
    // the same native image.
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

/// The 3 x 3 mean of value() at (x, y), rounded as 8-bit output is.
int mean3(int x, int y) {
    // Callers use this only for pixels whose full 3 x 3 neighbourhood lies inside the image, so
    // every value() read here is a real pixel.
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += value(x + dx, y + dy);
    // Rounds half up. A sum of 100 gives 11.11 + 0.5, so 11, and a sum of 104 gives 11.56 + 0.5,
    // so 12.
    return static_cast<int>(std::floor(sum / 9.0 + 0.5));
}

/// Progress that records the titles it is begun with and can cancel at its first report.
class RecordingProgress final : public Progress {
public:
    // Every run that reaches the progress adds one title, so a test can count runs and check each
    // run's name.
    void begin(const std::string& title) override { titles.push_back(title); }
    // With cancel set, the first report returns false and asks the running filter to stop. reports
    // counts every call either way.
    bool report(long long, long long) override {
        ++reports;
        return !cancel;
    }
    std::vector<std::string> titles;
    int reports = 0;
    bool cancel = false;
};

/// The stored byte of an 8-bit image (GetValue would read 255 as the null of "NaN/Max").
int stored(const CImageDoc& doc, int x, int y) {
    // Reads the raw byte, so a result clipped to 255 comes back as 255.
    return static_cast<int>(doc.image().dataBlock().row(y)[static_cast<std::size_t>(x)]);
}

QByteArray bytesOf(const std::vector<std::byte>& v) {
    // Copies the block's bytes into a QByteArray so they can be placed on a QMimeData.
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

} // namespace

// Each slot runs against a fresh CApp built in init and torn down in cleanup. m_dir lives as long
// as the fixture, so images, filter files and settings.ini stay in one folder across all tests;
// that is why each test uses its own file names.
class FilterWorkbenchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Replaced in init and reset in cleanup, so no windows or documents carry over from one test
    // to the next.
    std::unique_ptr<CApp> m_app;
    // Gathers every message the app reports, so tests can require silence or count exactly one
    // error.
    QStringList m_messages;
    // The app holds this object's address, set in init. Resetting it by assignment keeps that
    // address valid while clearing titles, reports and cancel.
    RecordingProgress m_progress;

    // The workbench window owned by m_app, valid only between init and cleanup.
    CMainFrame& main() { return m_app->mainFrame(); }
    // Returns null when no subwindow is active or when the active one holds a filter form rather
    // than an image.
    CImageFrame* activeImageFrame() {
        DocSubWindow* sub = main().activeFrame();
        return sub ? dynamic_cast<CImageFrame*>(sub->widget()) : nullptr;
    }
    // Writes the image, opens it, waits briefly so the new subwindow becomes active, and returns
    // that frame. It returns null if the open did not produce exactly one document.
    CImageFrame* openImage(const char* name, int w, int h, int (*v)(int, int) = value) {
        const QString path = m_dir.filePath(name);
        writeNative(path, w, h, v);
        if (m_app->openDocumentFile(path).size() != 1) return nullptr;
        QTest::qWait(20);
        return activeImageFrame();
    }
    // Documents are appended in creation order, so the back one is the newest. This is null if the
    // newest is not an image.
    CImageDoc* lastImage() { return dynamic_cast<CImageDoc*>(m_app->documents().back().get()); }
    /// Runs a command whose Filter Sizes dialog is answered by `answer`.
    void runWithSizes(int id, std::function<void(FilterSizesDlg&)> answer) {
        // The handler must be registered before dispatch, because the dialog runs modally inside
        // dispatch. A QVERIFY in the lambda ends only the lambda.
        test::whenModal([answer](QWidget* w) {
            auto* dlg = dynamic_cast<FilterSizesDlg*>(w);
            QVERIFY(dlg);
            answer(*dlg);
        });
        // dispatch runs the whole filter synchronously, including the modal dialog. The short wait
        // then lets the new window activate.
        QVERIFY(main().dispatch(id));
        QTest::qWait(20);
    }

private slots:
    // Runs before every test slot.
    void init() {
        m_messages.clear();
        m_progress = RecordingProgress{};
        // Settings are read from and written to an INI file in the shared temporary folder.
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        // Routes the app's messages into m_messages instead of showing them.
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        // Uses the recording progress instead of the Status window. theStatusWindowCarriesARealRun
        // clears this to exercise the real window.
        m_app->setOperationProgress(&m_progress);
        m_app->start({}, {false, true});
        m_app->settings().openExtract = false;
        m_app->settings().openMinimize = false;
        main().resize(1000, 720);
        // The frame must be shown before subwindows can be activated and checked with
        // activeFrame().
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    // Destroys the app and with it every open document and window.
    void cleanup() { m_app.reset(); }

    void theFilterMenuHoldsItsCommandsInOrder() {
        QMenu* menu = main().menu(kFilterMenu);
        QVERIFY(menu);
        QList<int> ids;
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                ids << a->data().toInt();
                texts << a->text();
            }
        // The order of the filter menu's command ids, taken from each action's data with
        // separators skipped.
        QCOMPARE(ids, QList<int>({40003, 40007, 40008, 40009, 40010, 40004, 40011, 40005, 40006, 40002, 40012, 40013}));
        QCOMPARE(texts, QStringList({"&Roberts", "&Sobel", "&Laplace", "&Mean...", "Me&dian...", "&Majority...",
                                     "&Variance...", "L&ee...", "&Frost...", "&Euclidean Distance", "&Custom",
                                     "&Options..."}));
        QCOMPARE(main().action(40011)->statusTip(), QStringLiteral("Performs a texture filter based on the variance"));
        QCOMPARE(main().action(40002)->statusTip(),
                 QStringLiteral("Performs a Euclidean Distance Transform to the image"));
        QCOMPARE(main().action(40013)->statusTip(), QStringLiteral("Edit the default filter parameters"));
        // Every entry of the filter table must agree with its menu action's text and status tip.
        for (const FilterInfo& f : kFilterTable) {
            QCOMPARE(main().action(f.command)->text(), QString(f.menuText));
            QCOMPARE(main().action(f.command)->statusTip(), QString(f.prompt));
        }
        // The menu sits before the window menu.
        const QList<QAction*> bar = main().menuBar()->actions();
        // Compares positions in the menu bar's action list.
        QVERIFY(bar.indexOf(menu->menuAction()) < bar.indexOf(main().menu("&Window")->menuAction()));
    }

    // With no document open, Mean and Distance are disabled, while Custom and Options, which need
    // no image, stay enabled.
    void filtersNeedAnImageView() {
        main().updateCommands();
        QVERIFY(!main().commandState(filtercmd::kMean).enabled);
        QVERIFY(!main().commandState(filtercmd::kDistance).enabled);
        QVERIFY(main().commandState(filtercmd::kCustom).enabled);
        QVERIFY(main().commandState(filtercmd::kOptions).enabled);
        QVERIFY(openImage("enable.img", 8, 6));
        // Entries with a zero id are skipped. QVERIFY2 names the failing command by its menu text.
        for (const CommandInfo& c : kFilterCommands)
            if (c.id) QVERIFY2(main().commandState(c.id).enabled, c.menuText);
        // An empty image has nothing to filter.
        QVERIFY(m_app->newDocument(DocType::Image));
        QTest::qWait(20);
        QVERIFY(!main().commandState(filtercmd::kSobel).enabled);
    }

    // Mean at its default 3 x 3 on a 9 x 7 image goes to a new window. Only pixels with a full
    // neighbourhood are averaged, and the border keeps the source values.
    void meanFromTheMenuOpensTheFilteredImage() {
        CImageFrame* frame = openImage("mean.img", 9, 7);
        QVERIFY(frame);
        CImageDoc& source = frame->document();
        runWithSizes(filtercmd::kMean, [](FilterSizesDlg& d) {
            QCOMPARE(d.rows(), 3);
            QCOMPARE(d.columns(), 3);
            d.accept();
        });
        // Exactly one run was begun, under this title.
        QCOMPARE(m_progress.titles, std::vector<std::string>({"3x3 Mean Filter"}));
        QVERIFY(m_progress.reports > 0);
        QCOMPARE(m_app->documents().size(), std::size_t{2});
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &source);
        QCOMPARE(main().activeDocument(), static_cast<CDoc*>(result));
        QCOMPARE(result->image().width(), 9);
        QCOMPARE(result->image().height(), 7);
        QCOMPARE(result->image().formatCode(), 8);
        // The result is new and unsaved, so it starts out modified.
        QVERIFY(result->IsModified());
        QVERIFY(QString::fromStdString(result->DisplayName()).startsWith("3x3 Mean Filter"));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool inner = x >= 1 && x <= 7 && y >= 1 && y <= 5;
                QCOMPARE(result->image().GetValue(x, y), double(inner ? mean3(x, y) : value(x, y)));
                QCOMPARE(source.image().GetValue(x, y), double(value(x, y))); // the source is untouched
            }
        QVERIFY(m_messages.isEmpty());
    }

    // Only pixels whose whole 3 x 3 window lies inside the selection are filtered. The rest of the
    // result, inside the selection or not, copies the source.
    void aSelectionLimitsTheFilterToItsRectangle() {
        CImageFrame* frame = openImage("area.img", 12, 10);
        QVERIFY(frame);
        GoToRequest r;
        r.position = {2, 1};
        r.size = {6, 5}; // columns 2-7, lines 1-5
        r.mode = 1;
        frame->activeView()->applyGoTo(r);
        runWithSizes(filtercmd::kMean, [](FilterSizesDlg& d) { d.accept(); });
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &frame->document());
        int filtered = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inner = x >= 3 && x <= 6 && y >= 2 && y <= 4;
                filtered += inner;
                QCOMPARE(result->image().GetValue(x, y), double(inner ? mean3(x, y) : value(x, y)));
            }
        QCOMPARE(filtered, 12);
    }

    void cancellingTheSizesDialogMakesNothing() {
        QVERIFY(openImage("cancel.img", 8, 6));
        // Rejecting the dialog must stop before any run begins and before any document is made.
        runWithSizes(filtercmd::kMedian, [](FilterSizesDlg& d) { d.reject(); });
        QVERIFY(m_progress.titles.empty());
        QCOMPARE(m_app->documents().size(), std::size_t{1});
    }

    // Lee is a speckle filter, so its sizes dialog offers a looks field that plain filters lack.
    void speckleFiltersAskForTheLooks() {
        QVERIFY(openImage("lee.img", 20, 16));
        runWithSizes(filtercmd::kLee, [](FilterSizesDlg& d) {
            QVERIFY(d.looksEdit());
            // Column index 1 is the 5-column size, and the title below reads 5x3.
            d.colsBox()->setCurrentIndex(1);
            d.looksEdit()->setText("4");
            d.accept();
        });
        QCOMPARE(m_progress.titles, std::vector<std::string>({"5x3 Lee filter"}));
        QCOMPARE(m_app->documents().size(), std::size_t{2});
    }

    // Sobel opens no sizes dialog, so dispatch runs it at once, and the cancelling progress stops
    // it at its first report.
    void cancellingTheRunLeavesNothing() {
        CImageFrame* frame = openImage("stop.img", 40, 30);
        QVERIFY(frame);
        m_progress.cancel = true;
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(20);
        QCOMPARE(m_progress.titles, std::vector<std::string>({"3x3 Sobel Filter"}));
        // A cancelled run leaves only the source document, reports no message, and leaves the
        // source unmodified.
        QCOMPARE(m_app->documents().size(), std::size_t{1});
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!frame->document().IsModified());
        // Not in place either.
        m_app->settings().filterNewWindow = false;
        // The same cancel in place must also leave the source pixels and the modified flag
        // untouched.
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(20);
        QCOMPARE(frame->document().image().GetValue(5, 5), double(value(5, 5)));
        QVERIFY(!frame->document().IsModified());
    }

    // With filterNewWindow off, the filter writes into the source document instead of making a new
    // one.
    void withoutNewWindowTheImageIsReplaced() {
        m_app->settings().filterNewWindow = false;
        CImageFrame* frame = openImage("inplace.img", 9, 7);
        QVERIFY(frame);
        runWithSizes(filtercmd::kMean, [](FilterSizesDlg& d) { d.accept(); });
        QCOMPARE(m_app->documents().size(), std::size_t{1});
        CImageDoc& doc = frame->document();
        QVERIFY(doc.IsModified());
        // (4, 3) is an inner pixel and is averaged; (0, 3) is on the left border and keeps its
        // value.
        QCOMPARE(doc.image().GetValue(4, 3), double(mean3(4, 3)));
        QCOMPARE(doc.image().GetValue(0, 3), double(value(0, 3)));
        QVERIFY(QString::fromStdString(doc.GetDescription()).contains("3x3 Mean Filter"));
        // Still an 8-bit native image: Save writes it where it came from.
        QCOMPARE(doc.fileFormat(), 3);
        QVERIFY(!doc.GetPathName().empty());
    }

    void widerOutputInPlaceNeverOverwritesABmpFile() {
        // A BMP holds 8-bit data only: a float result must be saved under a new name.
        const QString path = m_dir.filePath("eight.bmp");
        {
            // Only the size and depth of this block matter to the test.
            PackedBitmap block = CDIB::AllocateBlock(8, 6, 8);
            CImageDoc doc;
            QVERIFY(doc.SetImage(std::move(block), 1, PackedBitmap{}, DataKind::Unsigned, nullptr));
            QVERIFY(doc.OnSaveDocument(path.toStdString(), 1).ok());
        }
        QCOMPARE(m_app->openDocumentFile(path).size(), std::size_t{1});
        QTest::qWait(20);
        CImageFrame* frame = activeImageFrame();
        QVERIFY(frame);
        m_app->settings().filterNewWindow = false;
        // Sets the output format the in-place Laplace run must produce.
        m_app->settings().session.outputFormat = 34;
        QVERIFY(main().dispatch(filtercmd::kLaplace));
        QTest::qWait(20);
        CImageDoc& doc = frame->document();
        QCOMPARE(doc.image().formatCode(), 34);
        // The path is cleared so Save must ask for a new name, while the shown name stays that of
        // the file.
        QVERIFY(doc.GetPathName().empty());
        QCOMPARE(doc.DisplayName(), std::string("eight.bmp"));
    }

    // With both copy options on, the new window takes the source view's stretch and palette; with
    // both off, it gets neither.
    void stretchAndPaletteFollowTheOptions() {
        CImageFrame* frame = openImage("colours.img", 10, 8);
        QVERIFY(frame);
        StretchTable table;
        // An inverting stretch, i to 255 - i, so a copied table cannot be mistaken for the
        // default.
        for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
        std::vector<std::uint32_t> palette(256);
        for (int i = 0; i < 256; ++i)
            palette[static_cast<std::size_t>(i)] = 0xFF000000u | static_cast<std::uint32_t>(i << 16);
        // Only channel 0 gets the stretch, and only channel 0 is checked.
        frame->activeView()->display().setStretch(0, table);
        frame->activeView()->display().setPalette(palette);

        QVERIFY(main().dispatch(filtercmd::kLaplace));
        QTest::qWait(20);
        CImageFrame* copied = activeImageFrame();
        QVERIFY(copied && copied != frame);
        const CViewDisplay& with = copied->activeView()->display();
        QVERIFY(with.stretch(0) && *with.stretch(0) == table);
        QVERIFY(std::equal(with.palette().begin(), with.palette().end(), palette.begin(), palette.end()));

        m_app->settings().filterCopyStretch = false;
        m_app->settings().filterCopyPalette = false;
        // The copy is now active, so the source's subwindow is reactivated so that the next run
        // filters the source and not the copy.
        main().mdiArea()->setActiveSubWindow(main().framesOf(frame->document()).front());
        QTest::qWait(20);
        QVERIFY(main().dispatch(filtercmd::kLaplace));
        QTest::qWait(20);
        CImageFrame* plain = activeImageFrame();
        QVERIFY(plain && plain != frame && plain != copied);
        // The options are read at run time: the same source now gives a view with no stretch and
        // no palette of its own.
        QVERIFY(!plain->activeView()->display().hasStretch(0));
        QVERIFY(!plain->activeView()->display().hasOwnPalette());
    }

    // A filter block on the clipboard is recognised by its MIME type, and pasting it on an image
    // runs a 3 x 3 Custom filter into a new window.
    void aPastedFilterBlockFiltersTheImage() {
        CImageFrame* frame = openImage("paste.img", 9, 7);
        QVERIFY(frame);
        m_app->settings().filterAutoCustom = false;
        // The expected output is 2 x value for inner pixels. For example, a source value of 200
        // gives 400, which is clipped to 255.
        FilterKernel k; // the centre doubled; 8-bit output clips at 255
        k.at(1, 1) = 2;
        // QClipboard takes ownership of the QMimeData, so it is created with new and never deleted
        // here.
        auto* data = new QMimeData;
        data->setData(filterMimeType(), bytesOf(buildFilterBlock(k)));
        QApplication::clipboard()->setMimeData(data);
        QVERIFY(frame->pasteFormats(QApplication::clipboard()->mimeData()).contains(filterMimeType()));
        QVERIFY(frame->formatDescription(filterMimeType()).startsWith("Tarnu Filter"));
        QVERIFY(main().commandState(viewcmd::kPaste).enabled);
        QVERIFY(main().dispatch(viewcmd::kPaste));
        QTest::qWait(20);
        QCOMPARE(m_progress.titles, std::vector<std::string>({"3x3 Custom Filter"}));
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &frame->document());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool inner = x >= 1 && x <= 7 && y >= 1 && y <= 5;
                // Clipped pixels hold 255, so they are read with stored() rather than GetValue.
                QCOMPARE(stored(*result, x, y), inner ? std::min(255, 2 * value(x, y)) : value(x, y));
            }
        // With automatic gain the same block divides by its sum: the image comes back as it was.
        m_app->settings().filterAutoCustom = true;
        main().mdiArea()->setActiveSubWindow(main().framesOf(frame->document()).front());
        QTest::qWait(20);
        // Pastes from the frame directly instead of through the command, and reports success.
        QVERIFY(frame->pasteFrom(QApplication::clipboard()->mimeData()));
        QTest::qWait(20);
        CImageDoc* same = lastImage();
        QVERIFY(same != result);
        // Every value() is at most 250 and the border is copied, so GetValue can compare the whole
        // image.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) QCOMPARE(same->image().GetValue(x, y), double(value(x, y)));
    }

    // A payload of the right MIME type but unreadable content makes pasteFrom fail, with exactly
    // one message and no new document.
    void aBrokenBlockIsReportedAndFiltersNothing() {
        CImageFrame* frame = openImage("broken.img", 9, 7);
        QVERIFY(frame);
        QMimeData data;
        data.setData(filterMimeType(), QByteArray(20, '\0'));
        QVERIFY(!frame->pasteFrom(&data));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_app->documents().size(), std::size_t{1});
    }

    // Custom opens a filter form, which becomes the active window. A cell typed and committed with
    // Return updates the document at once.
    void aCopiedFormDropsOntoAnImage() {
        CImageFrame* frame = openImage("drop.img", 9, 7);
        QVERIFY(frame);
        QVERIFY(main().dispatch(filtercmd::kCustom));
        QTest::qWait(20);
        auto* filterFrame = dynamic_cast<CFilterFrame*>(main().activeFrame()->widget());
        QVERIFY(filterFrame);
        CFilterForm* form = filterFrame->form();
        QVERIFY(form->selectCell(1, 1));
        form->cellEdit()->selectAll();
        QTest::keyClicks(form->cellEdit(), "1");
        QTest::keyClick(form->cellEdit(), Qt::Key_Return);
        QCOMPARE(form->document().GetCoefficient(1, 1), 1.0f);
        // Copy through the menu command, routed to the form.
        QVERIFY(main().dispatch(viewcmd::kCopy));
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(filterMimeType()));
        // makeCopyData builds fresh data that the caller owns, which stands in for what a drag
        // would carry.
        std::unique_ptr<QMimeData> dropped(form->makeCopyData());
        QVERIFY(dropped);
        // A drop goes through the same paste, aimed at the view under the mouse.
        QVERIFY(frame->pasteFrom(dropped.get(), frame->activeView()));
        QTest::qWait(20);
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &frame->document());
        // A single centre coefficient of 1 leaves the inner pixel (4, 3) as it was.
        QCOMPARE(result->image().GetValue(4, 3), double(value(4, 3)));
        QCOMPARE(m_progress.titles.back(), std::string("3x3 Custom Filter"));
    }

    // A 5-column kernel with one coefficient, 1, at its top-left corner, saved as a filter file,
    // then opened with openApply on and off.
    void aFilterFileOpenedOverAnImageIsApplied() {
        FilterKernel k;
        k.columns = 5;
        k.at(0, 0) = 1;
        k.gain = 1;
        CFilterDoc file;
        QVERIFY(file.SetKernel(k));
        const QString path = m_dir.filePath("shift.flt");
        QVERIFY(file.OnSaveDocument(path.toStdString(), false).ok());
        // A file is 16 bytes plus 4 per coefficient: 4 x 15 + 16 = 76 here, and 52 for the 3 x 3
        // file saved later.
        QCOMPARE(QFile(path).size(), 4 * 15 + 16);

        CImageFrame* frame = openImage("target.img", 12, 9);
        QVERIFY(frame);
        m_app->settings().openApply = true;
        // With openApply on, opening the file runs it over the active image and opens no document
        // of its own, so the result is empty.
        QVERIFY(m_app->openDocumentFile(path).empty());
        QTest::qWait(20);
        QCOMPARE(m_app->documents().size(), std::size_t{2});
        // Only the source image and the filter result remain; no filter document was left open.
        for (const auto& d : m_app->documents()) QVERIFY(!dynamic_cast<CFilterDoc*>(d.get()));
        // Gain and offset from the kernel (AutoCustom): its one coefficient takes the value
        // two columns left and one line up.
        CImageDoc* result = lastImage();
        QCOMPARE(result->image().GetValue(5, 4), double(value(3, 3)));
        // Column 1 lies within two columns of the left edge, where the 5-column window does not
        // fit, so the pixel is copied.
        QCOMPARE(result->image().GetValue(1, 4), double(value(1, 4)));

        // Without "&Apply" the file opens as a document in its form.
        m_app->settings().openApply = false;
        // With openApply off, the same file yields one filter document, unmodified and shown in
        // its form.
        const std::vector<CDoc*> opened = m_app->openDocumentFile(path);
        QCOMPARE(opened.size(), std::size_t{1});
        auto* doc = dynamic_cast<CFilterDoc*>(opened.front());
        QVERIFY(doc);
        QCOMPARE(doc->GetColumns(), 5);
        QVERIFY(!doc->IsModified());
        auto* filterFrame = dynamic_cast<CFilterFrame*>(main().framesOf(*doc).front()->widget());
        QVERIFY(filterFrame);
        // Index 1 of the columns box is the 5-column size.
        QCOMPARE(filterFrame->form()->colsBox()->currentIndex(), 1);
    }

    void aFilterFileThatIsNoFilterIsRefused() {
        const QString path = m_dir.filePath("bad.flt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file has the length of a valid 3 x 3 file, so refusing it depends on the content,
        // not the length.
        f.write(QByteArray(52, '\x7f'));
        f.close();
        // Refusal opens nothing, reports one message and leaves no document behind.
        QVERIFY(m_app->openDocumentFile(path).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_app->documents().empty());
    }

    void newOffersAFilterDocument() {
        const std::vector<DocType> choices = m_app->newChoices();
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Filter) != choices.end());
        CDoc* made = m_app->newDocument(DocType::Filter);
        auto* doc = dynamic_cast<CFilterDoc*>(made);
        QVERIFY(doc);
        QVERIFY(doc->kernel() == FilterKernel{});
        // The first new filter document in a fresh app is named Filter01.
        QCOMPARE(doc->DisplayName(), std::string("Filter01"));
        QCOMPARE(doc->GetDocType(), DocType::Filter);
        QVERIFY(dynamic_cast<CFilterFrame*>(main().framesOf(*doc).front()->widget()));
    }

    // Saving must take edits made in the form's fields. A field that does not parse blocks the
    // save, and automatic gain replaces the typed gain with the kernel's sum.
    void saveTakesTheFormsPendingEdits() {
        QVERIFY(main().dispatch(filtercmd::kCustom));
        QTest::qWait(20);
        auto* filterFrame = dynamic_cast<CFilterFrame*>(main().activeFrame()->widget());
        QVERIFY(filterFrame);
        CFilterForm* form = filterFrame->form();
        CFilterDoc& doc = form->document();
        m_app->settings().filterAutoCustom = false;
        QVERIFY(form->selectCell(2, 1));
        // setText does not emit textEdited, which only user edits raise, so the signal is emitted
        // by hand to act like typing.
        form->cellEdit()->setText("5");
        Q_EMIT form->cellEdit()->textEdited("5");
        QVERIFY(doc.IsModified());
        QVERIFY(main().commandState(57603).enabled); // Save
        const QString path = m_dir.filePath("saved.flt");
        // A successful save clears the modified flag. Reading the file back shows the coefficient
        // and the 52-byte size of a 3 x 3 file.
        QVERIFY(m_app->saveDocumentTo(doc, path, 0));
        QVERIFY(!doc.IsModified());
        CFilterDoc back;
        QVERIFY(back.OnOpenDocument(path.toStdString()).ok());
        QCOMPARE(back.GetCoefficient(2, 1), 5.0f);
        QCOMPARE(QFile(path).size(), 52);

        // A field that is no number writes nothing.
        form->gainEdit()->setText("five");
        Q_EMIT form->gainEdit()->textEdited("five");
        const QString other = m_dir.filePath("never.flt");
        // The failed save writes no file, reports one message that names the gain, and keeps the
        // document modified.
        QVERIFY(!m_app->saveDocumentTo(doc, other, 0));
        QVERIFY(!QFile::exists(other));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.last().contains("gain"));
        QVERIFY(doc.IsModified());

        // With automatic gain and offset the saved gain is the kernel's sum, and the form shows it.
        m_app->settings().filterAutoCustom = true;
        form->gainEdit()->setText("1");
        Q_EMIT form->gainEdit()->textEdited("1");
        QVERIFY(m_app->saveDocumentTo(doc, path, 0));
        // The one coefficient set in this test is 5, and the form now shows 5 in place of the
        // typed 1.
        QCOMPARE(form->gainEdit()->text(), QStringLiteral("5"));
        QVERIFY(back.OnOpenDocument(path.toStdString()).ok());
        QCOMPARE(back.GetGain(), 5.0f);
    }

    void theDistanceTransformIgnoresTheSelection() {
        // Only (2, 3) holds 1; every other pixel is 0.
        CImageFrame* frame = openImage("distance.img", 10, 8, [](int x, int y) { return x == 2 && y == 3 ? 1 : 0; });
        QVERIFY(frame);
        GoToRequest r;
        r.position = {5, 4};
        r.size = {3, 3};
        r.mode = 1;
        // This selection is set so the test can show the transform still covers the whole image.
        frame->activeView()->applyGoTo(r);
        QVERIFY(main().dispatch(filtercmd::kDistance));
        QTest::qWait(20);
        QCOMPARE(m_progress.titles, std::vector<std::string>({"Euclidean distance transform"}));
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &frame->document());
        QCOMPARE(result->image().formatCode(), 34);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(float(result->image().GetValue(x, y)),
                         std::sqrt(float((x - 2) * (x - 2) + (y - 3) * (y - 3))));
    }

    void theStatusWindowCarriesARealRun() {
        // With no progress object, the app shows its own Status window during the run.
        m_app->setOperationProgress(nullptr);
        CImageFrame* frame = openImage("status.img", 300, 200);
        QVERIFY(frame);
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(20);
        QCOMPARE(m_app->documents().size(), std::size_t{2});
        // The run has finished and the Status window has closed by the time dispatch returns.
        QVERIFY(!QApplication::activeModalWidget()); // the Status window is gone
        const CImageDoc* result = lastImage();
        // Shorthand for value() in the Sobel formula below.
        auto v = [](int x, int y) { return value(x, y); };
        for (int y = 1; y < 199; ++y)
            for (int x = 1; x < 299; ++x) {
                // gx is the left column minus the right column, and gy the bottom line minus the
                // top line, each weighted 1, 2, 1. The expected byte is |gx| + |gy| clipped at
                // 255.
                const int gx = (v(x - 1, y - 1) + 2 * v(x - 1, y) + v(x - 1, y + 1)) -
                               (v(x + 1, y - 1) + 2 * v(x + 1, y) + v(x + 1, y + 1));
                const int gy = (v(x - 1, y + 1) + 2 * v(x, y + 1) + v(x + 1, y + 1)) -
                               (v(x - 1, y - 1) + 2 * v(x, y - 1) + v(x + 1, y - 1));
                // Checks only inner pixels and stops at the first one that differs, naming its
                // position.
                if (stored(*result, x, y) != std::min(255, std::abs(gx) + std::abs(gy)))
                    QFAIL(qPrintable(QString("Sobel differs at %1, %2").arg(x).arg(y)));
            }
    }

    void optionsCommandOpensTheDialog() {
        bool shown = false;
        // The handler unchecks New Window and accepts, so the setting must read false after
        // dispatch returns.
        test::whenModal([&shown](QWidget* w) {
            auto* dlg = dynamic_cast<FilterOptionsDlg*>(w);
            QVERIFY(dlg);
            shown = true;
            dlg->newWindowBox()->setChecked(false);
            dlg->accept();
        });
        QVERIFY(main().dispatch(filtercmd::kOptions));
        QVERIFY(shown);
        QVERIFY(!m_app->settings().filterNewWindow);
        // Written at exit into section "Filter".
        m_app->writeSettings();
        // This local QSettings hides the stored() helper within this slot.
        QSettings stored(m_dir.filePath("settings.ini"), QSettings::IniFormat);
        // The setting is written under section Filter as 0.
        QCOMPARE(stored.value("Filter/NewWindow").toInt(), 0);
    }
};

// QTEST_MAIN builds main() and runs every private slot, with init and cleanup around each. The
// .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(FilterWorkbenchTest)
#include "filter_workbench_test.moc"
