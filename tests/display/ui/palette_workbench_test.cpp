// Palettes in the whole workbench: New from the active image view, ".pal" files opened as
// documents or with "&Apply" onto the active image, saved and opened again, copied from a
// palette window and pasted or dropped onto an image (whose colour bar follows), the ready
// palettes of the Stretch menu, palettes on the images of a set (ready, opened, pasted and
// dropped), and the images that take no palette.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "app/ui/palette_ui.h"
#include "display/clip_image.h"
#include "display/palette_doc.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_render.h"
#include "display/ui/image_view.h"
#include "display/ui/palette_form.h"
#include "display/ui/palette_frame.h"
#include "display/ui/palette_view.h"
#include "display/ui/view_mime.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/ui/multi_image_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

// Packs an RGB triple the way palette entries and display colour tables are compared.
std::uint32_t rgb(int r, int g, int b) { return argbOf({r, g, b}); }

/// Writes a native 8-bit image whose pixel (x, y) is 10 x + y.
void writeNative(const QString& path) {
    // An 8 by 6 block of 8-bit pixels; the largest value written, 10 * 7 + 5 = 75, fits in a byte.
    PackedBitmap block = CDIB::AllocateBlock(8, 6, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(10 * x + y);
    CImageDoc doc;
    // QVERIFY here and in writePal returns only from the helper; the calling test is still marked
    // failed.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

void writePal(const QString& path, const std::vector<std::uint32_t>& colours) {
    // Writes the bytes that writePaletteFile produces, which is the .pal form the app opens.
    const auto bytes = writePaletteFile(colours);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Copies a palette span into a vector so QCOMPARE can check it against the result of rampPalette.
std::vector<std::uint32_t> colours(std::span<const std::uint32_t> p) { return {p.begin(), p.end()}; }

/// What the view shows for display byte v, and what its colour bar draws there.
std::uint32_t shown(CImageView& view, int v) { return view.display().colourTable(0)[static_cast<std::size_t>(v)]; }

// QClipboard::setMimeData takes ownership of the object, so it is allocated with new and not freed
// here.
void putPaletteOnClipboard(const std::vector<std::uint32_t>& colours) {
    auto* data = new QMimeData;
    const auto bytes = logicalPalette(colours);
    data->setData(QLatin1String(mime::kPalette),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

// Each test builds a fresh application whose settings live in the temporary directory, with its
// messages caught in m_messages so errors can be counted rather than shown.
class PaletteWorkbenchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // Collects every message the app would show; tests that expect success check that it stays
    // empty.
    QStringList m_messages;

    CMainFrame& main() { return m_app->mainFrame(); }
    QString path(const char* name) const { return m_dir.filePath(name); }
    // Returns the widget of the active document window, or null when no window is active.
    QWidget* activeWidget() {
        DocSubWindow* sub = main().activeFrame();
        return sub ? sub->widget() : nullptr;
    }
    // Expects exactly one document from the file. The short wait lets the new window become active
    // before its widget is read, and the cast yields null if that window is not an image frame.
    CImageFrame* openImage(const QString& file) {
        if (m_app->openDocumentFile(file).size() != 1) return nullptr;
        QTest::qWait(20);
        return dynamic_cast<CImageFrame*>(activeWidget());
    }
    // Writes the 8 by 6 native image afresh each time and then opens it.
    CImageFrame* openImage() {
        writeNative(path("scene.dat"));
        return openImage(path("scene.dat"));
    }
    // Creates a palette document the way File New does; the cast yields null for any other
    // document type.
    CPaletteDoc* newPalette() {
        CDoc* doc = m_app->newDocument(DocType::Palette);
        QTest::qWait(20);
        return dynamic_cast<CPaletteDoc*>(doc);
    }
    /// A stack of two native images, shown in the active window.
    CMultiImageFrame* openPairSet() {
        // The set file lists the two images by name, one per line. Opening it must give one
        // document, shown in a multi-image frame.
        writeNative(path("one.dat"));
        writeNative(path("two.dat"));
        QFile set(path("pair.set"));
        if (!set.open(QIODevice::WriteOnly)) return nullptr;
        set.write("one.dat\ntwo.dat\n");
        set.close();
        if (m_app->openDocumentFile(path("pair.set")).size() != 1) return nullptr;
        QTest::qWait(20);
        return dynamic_cast<CMultiImageFrame*>(activeWidget());
    }
    // Activates the first window of a document and waits for the activation to take effect.
    void activate(CDoc& doc) {
        main().mdiArea()->setActiveSubWindow(main().framesOf(doc).front());
        QTest::qWait(20);
    }

private slots:
    // The settings file lives in the temporary directory, so tests never read or change real
    // settings. With openApply on, a .pal opened while an image is active is put onto that image
    // instead of kept. Tests that want a palette document turn it off or open the file with no
    // image.
    void init() {
        m_messages.clear();
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        m_app->settings().openExtract = false;
        m_app->settings().openMinimize = false;
        m_app->settings().openApply = true;
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    // Each test ends by destroying the whole app, so the next init starts with no windows or
    // documents.
    void cleanup() { m_app.reset(); }

    // The palette is installed on the image before New, so the new document's colours must be that
    // green ramp rather than a default. A copied palette is not yet modified, which is why Save is
    // off while Save As is on.
    void newPaletteCopiesTheActiveViewsPalette() {
        CImageFrame* frame = openImage();
        QVERIFY(frame);
        QVERIFY(frame->installPalette(rampPalette({0, 0, 0}, {0, 255, 0})));
        const auto choices = m_app->newChoices();
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Palette) != choices.end());
        CPaletteDoc* doc = newPalette();
        QVERIFY(doc);
        QCOMPARE(QString::fromStdString(doc->DisplayName()), QString("Palette01"));
        QCOMPARE(colours(doc->GetPalette()), rampPalette({0, 0, 0}, {0, 255, 0}));
        QVERIFY(!doc->IsModified());
        QVERIFY(dynamic_cast<CPaletteFrame*>(activeWidget()));
        // Save As is offered; Save waits for a change.
        QVERIFY(main().commandState(cmd::kFileSaveAs).enabled);
        QVERIFY(!main().commandState(cmd::kFileSave).enabled);
    }

    // A one-bit bitmap has only a two-colour table, yet the new document still has all 256
    // entries, with entry 255 equal to entry 1.
    void newPaletteOfAOneBitImageIsFull() {
        CImageFrame* frame = openImage(QString(TARNU_TEST_DATA_DIR) + "/bmp/pal1.bmp");
        QVERIFY(frame);
        CPaletteDoc* doc = newPalette();
        QVERIFY(doc);
        QCOMPARE(doc->GetPalette().size(), std::size_t{256});
        QCOMPARE(doc->GetPalette()[255], doc->GetPalette()[1]);
    }

    // With no image to copy from, the document starts empty, so Save As and Copy are off. Update
    // with the form's defaults, black From and white To, fills all 256 entries with the grey ramp
    // and makes the document savable.
    void newPaletteWithoutAnImageIsEmptyUntilUpdate() {
        CPaletteDoc* doc = newPalette();
        QVERIFY(doc);
        QVERIFY(doc->IsEmpty());
        QVERIFY(!main().commandState(cmd::kFileSaveAs).enabled);
        QVERIFY(!main().commandState(viewcmd::kCopy).enabled);
        auto* frame = dynamic_cast<CPaletteFrame*>(activeWidget());
        QVERIFY(frame);
        QTest::mouseClick(frame->form()->updateButton(), Qt::LeftButton); // black to white over all
        QCOMPARE(colours(doc->GetPalette()), rampPalette({0, 0, 0}, {255, 255, 255}));
        QVERIFY(main().commandState(cmd::kFileSave).enabled);
    }

    // The status bar panes follow the focus: the palette grid labels pane 5 "Selection start", and
    // the image view labels it "Pixel (X):". Focusing the hue field of the form must bring back
    // the grid's panes rather than leave the image's.
    void aFieldOfThePickerSetsUpTheStatusBarToo() {
        CImageFrame* image = openImage();
        CPaletteDoc* doc = newPalette();
        auto* frame = dynamic_cast<CPaletteFrame*>(activeWidget());
        QVERIFY(frame);
        QCOMPARE(main().paneLabel(5), QString("Selection start")); // a new window's grid has the focus
        activate(image->document());
        image->activeView()->setFocus();
        QTest::qWait(20);
        QCOMPARE(main().paneLabel(5), QString("Pixel (X):"));
        activate(*doc);
        frame->form()->hueBox()->setFocus();
        QTest::qWait(20);
        QCOMPARE(main().paneLabel(5), QString("Selection start"));
    }

    // Setting the selection from code still updates the main window's panes, in three digits.
    void theGridSetsUpTheStatusBar() {
        newPalette();
        auto* frame = dynamic_cast<CPaletteFrame*>(activeWidget());
        QVERIFY(frame);
        frame->view()->setFocus();
        QTest::qWait(20);
        QCOMPARE(main().paneLabel(5), QString("Selection start"));
        QCOMPARE(main().paneLabel(6), QString("Selection end"));
        frame->view()->setSelection(7, 42);
        QCOMPARE(main().paneText(5), QString("007"));
        QCOMPARE(main().paneText(6), QString("042"));
    }

    // With openApply off, the saved file opens again as a palette document rather than being
    // applied. UpdateRange from 0 to 255 gives a red-to-blue ramp. Saving writes a 1024-byte file
    // and clears the modified flag, and the reopened document reproduces both ends of the ramp.
    void savedPalettesOpenAgainAsDocuments() {
        m_app->settings().openApply = false;
        CPaletteDoc* doc = newPalette();
        doc->UpdateRange(0, 255, {255, 0, 0}, {0, 0, 255});
        QVERIFY(m_app->saveDocumentTo(*doc, path("mine.pal"), 0));
        QCOMPARE(QFileInfo(path("mine.pal")).size(), qint64{1024});
        QVERIFY(!doc->IsModified());
        QVERIFY(m_app->closeDocument(*doc, false));
        const auto opened = m_app->openDocumentFile(path("mine.pal"));
        QCOMPARE(opened.size(), std::size_t{1});
        auto* back = dynamic_cast<CPaletteDoc*>(opened[0]);
        QVERIFY(back);
        QCOMPARE(back->GetPalette()[0], rgb(255, 0, 0));
        QCOMPARE(back->GetPalette()[255], rgb(0, 0, 255));
        QVERIFY(dynamic_cast<CPaletteFrame*>(activeWidget()));
        QVERIFY(m_messages.isEmpty());
    }

    // Applying returns no documents and leaves the document count unchanged. Entry 100 of the
    // black-to-red ramp is (100, 0, 0). The file still goes to the top of the recent files list,
    // and a status message names both files.
    void openingWithApplyPutsThePaletteOnTheActiveImage() {
        CImageFrame* frame = openImage();
        writePal(path("red.pal"), rampPalette({0, 0, 0}, {255, 0, 0}));
        const std::size_t before = m_app->documents().size();
        QVERIFY(m_app->openDocumentFile(path("red.pal")).empty());
        QCOMPARE(m_app->documents().size(), before); // not kept
        CImageView* view = frame->activeView();
        QVERIFY(view->display().hasOwnPalette());
        QCOMPARE(shown(*view, 100), rgb(100, 0, 0));
        QCOMPARE(frame->colorBar()->view(), view); // the bar follows the view's colours
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(main().statusBar()->currentMessage(),
                 QString("red.pal is now the palette of scene.dat (\"Apply\" of the Open dialog)."));
        QCOMPARE(m_app->recentFiles().value(0), QFileInfo(path("red.pal")).absoluteFilePath());
    }

    // With no image to apply it to, the palette opens as a document even though openApply is on.
    void openingWithApplyButNoImageKeepsTheDocument() {
        writePal(path("blue.pal"), rampPalette({0, 0, 0}, {0, 0, 255}));
        const auto opened = m_app->openDocumentFile(path("blue.pal"));
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened[0]->GetDocType(), DocType::Palette);
    }

    // A 64-byte file is refused with a single message that names the file and the required size,
    // and no document is opened.
    void palettesOfTheWrongLengthAreRefused() {
        QFile f(path("short.pal"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'x'));
        f.close();
        QVERIFY(m_app->openDocumentFile(path("short.pal")).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].contains("short.pal"));
        QVERIFY(m_messages[0].contains("1024 bytes"));
        QVERIFY(m_app->documents().empty());
    }

    // Copy runs on the palette window, which is active after New; Paste is then dispatched to the
    // image once it is activated. The pasted colours are a copy, so filling the document with
    // black afterwards leaves entry 255 yellow in the view.
    void copiedPalettesPasteOntoImagesAndTheirColourBars() {
        CImageFrame* image = openImage();
        CPaletteDoc* doc = newPalette();
        doc->UpdateRange(0, 255, {0, 0, 255}, {255, 255, 0});
        QVERIFY(main().dispatch(viewcmd::kCopy));
        activate(image->document());
        QVERIFY(main().commandState(viewcmd::kPaste).enabled);
        QVERIFY(main().dispatch(viewcmd::kPaste));
        CImageView* view = image->activeView();
        QCOMPARE(shown(*view, 0), rgb(0, 0, 255));
        QCOMPARE(shown(*view, 255), rgb(255, 255, 0));
        // The copy is the view's own: later edits of the document stay in the document.
        doc->UpdateRange(0, 255, {0, 0, 0}, {0, 0, 0});
        QCOMPARE(shown(*view, 255), rgb(255, 255, 0));
        // The image's own copy data carry the new palette on.
        std::unique_ptr<QMimeData> data(view->makeCopyData());
        const QByteArray pal = data->data(QLatin1String(mime::kPalette));
        // The result is checked before it is dereferenced, and its entry 0 must be the pasted
        // blue.
        const auto entries =
            readLogicalPalette({reinterpret_cast<const std::byte*>(pal.constData()), std::size_t(pal.size())});
        QVERIFY(entries);
        QCOMPARE((*entries)[0], rgb(0, 0, 255));
    }

    // split(1, 2) gives the image two views. The drop is sent to the second view, which is not
    // active; only that view gets its own palette, while view 0 keeps none.
    void aPaletteDroppedOnAViewGoesOntoThatView() {
        CImageFrame* image = openImage();
        image->split(1, 2);
        CImageView* right = image->view(1);
        QVERIFY(right && right != image->activeView());
        CPaletteDoc doc;
        doc.MakeFrom(rampPalette({255, 255, 255}, {0, 0, 0}));
        CPaletteView grid(doc, nullptr);
        std::unique_ptr<QMimeData> data(grid.makeCopyData());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(right->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(right->viewport(), &drop);
        QCOMPARE(shown(*right, 0), rgb(255, 255, 255));
        QVERIFY(!image->view(0)->display().hasOwnPalette());
    }

    // The submenu is looked up by its path of menu titles. It must come directly after the Grey
    // Palette item and list the four ready palettes in order, each of 256 colours, all disabled
    // while no image is open.
    void theReadyPalettesSitInTheStretchMenu() {
        QMenu* stretch = main().menu("&Stretch");
        QMenu* ready = main().menu("&Stretch/Pa&lettes");
        QVERIFY(stretch && ready);
        QCOMPARE(ready->title(), QString("Pa&lettes"));
        // Right after "&Grey Palette".
        const QList<QAction*> items = stretch->actions();
        QCOMPARE(items.indexOf(ready->menuAction()), items.indexOf(main().action(viewcmd::kGreyPalette)) + 1);
        QStringList texts;
        for (QAction* a : ready->actions()) texts << a->text();
        QCOMPARE(texts, QStringList({"&Grey", "&Rainbow", "&Sequential (colour-blind safe)",
                                     "&Diverging (colour-blind safe)"}));
        for (const ReadyPalette& p : readyPalettes()) {
            QCOMPARE(readyPaletteColours(p.file).size(), std::size_t{256});
            QVERIFY(!main().commandState(p.command).enabled); // no image yet
        }
    }

    // Each palette file shipped in the resources is parsed with readPaletteFile and must equal the
    // colours built into the program, so changing one without the other fails here.
    void theShippedFilesAreTheOnesInTheProgram() {
        for (const ReadyPalette& p : readyPalettes()) {
            QFile f(QString(TARNU_TEST_DATA_DIR) + "/../../resources/palettes/" + p.file);
            QVERIFY2(f.open(QIODevice::ReadOnly), p.file);
            const QByteArray bytes = f.readAll();
            PaletteFile file;
            QVERIFY(readPaletteFile({reinterpret_cast<const std::byte*>(bytes.constData()), std::size_t(bytes.size())},
                                    file));
            QCOMPARE(readyPaletteColours(p.file), file.colours);
        }
    }

    // Ready palette 1 is the rainbow, running from blue at entry 0 to red at entry 255.
    void aReadyPaletteGoesOntoTheActiveView() {
        CImageFrame* frame = openImage();
        const ReadyPalette& rainbow = readyPalettes()[1];
        QVERIFY(main().commandState(rainbow.command).enabled);
        QVERIFY(main().dispatch(rainbow.command));
        CImageView* view = frame->activeView();
        QCOMPARE(shown(*view, 0), rgb(0, 0, 255));
        QCOMPARE(shown(*view, 255), rgb(255, 0, 0));
        // The grey palette command still works on top, and Grey brings the identity back.
        QVERIFY(main().dispatch(viewcmd::kGreyPalette));
        // Grey Palette applied on top turns entry 255 into a grey, so it no longer shows the
        // rainbow's red.
        QCOMPARE(shown(*view, 255), rgb(77, 77, 77));
        QVERIFY(main().dispatch(readyPalettes()[0].command));
        // The Grey ready palette maps each byte to its own grey, so 200 shows (200, 200, 200).
        QCOMPARE(shown(*view, 200), rgb(200, 200, 200));
        QVERIFY(m_messages.isEmpty());
    }

    // In a set the current image is view 0 at first, so the rainbow lands there only and view 1
    // keeps no palette of its own. After showImage(1), the applied red ramp lands on view 1 while
    // view 0 keeps its rainbow, and New Palette copies from the image now shown.
    void readyAndOpenedPalettesGoOntoTheCurrentImageOfASet() {
        auto* frame = openPairSet();
        QVERIFY(frame);
        QVERIFY(main().commandState(readyPalettes()[1].command).enabled);
        QVERIFY(main().dispatch(readyPalettes()[1].command));
        QCOMPARE(shown(*frame->view(0), 0), rgb(0, 0, 255));
        QVERIFY(!frame->view(1)->display().hasOwnPalette()); // each image keeps its own colours
        frame->showImage(1);
        writePal(path("red.pal"), rampPalette({0, 0, 0}, {255, 0, 0}));
        QVERIFY(m_app->openDocumentFile(path("red.pal")).empty()); // applied, not kept
        QCOMPARE(shown(*frame->view(1), 255), rgb(255, 0, 0));
        QCOMPARE(shown(*frame->view(0), 0), rgb(0, 0, 255));
        // New Palette copies the current image's palette.
        CPaletteDoc* doc = newPalette();
        QVERIFY(doc);
        QCOMPARE(colours(doc->GetPalette()), rampPalette({0, 0, 0}, {255, 0, 0}));
    }

    // Clearing the clipboard disables Paste; putting a palette on it enables Paste, which goes to
    // the current image, view 1. A drop instead goes to the view it lands on, view 0 here, and
    // changes no other view. A text drag is refused at the enter event.
    void copiedPalettesPasteAndDropOntoTheImagesOfASet() {
        auto* frame = openPairSet();
        QVERIFY(frame);
        frame->showImage(1);
        QApplication::clipboard()->clear();
        QVERIFY(!main().commandState(viewcmd::kPaste).enabled);
        putPaletteOnClipboard(rampPalette({0, 0, 0}, {0, 255, 0}));
        QVERIFY(main().commandState(viewcmd::kPaste).enabled);
        QVERIFY(main().dispatch(viewcmd::kPaste));
        QCOMPARE(shown(*frame->view(1), 255), rgb(0, 255, 0));
        QVERIFY(!frame->view(0)->display().hasOwnPalette());
        // A drop goes onto the image it is dropped on, shown or not the current one.
        CPaletteDoc doc;
        doc.MakeFrom(rampPalette({255, 255, 255}, {0, 0, 0}));
        CPaletteView grid(doc, nullptr);
        std::unique_ptr<QMimeData> data(grid.makeCopyData());
        CImageView* first = frame->view(0);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(first->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(first->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(shown(*first, 0), rgb(255, 255, 255));
        QCOMPARE(shown(*frame->view(1), 255), rgb(0, 255, 0));
        // Other data are not taken by a set's image.
        QMimeData text;
        text.setText("not a palette");
        QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(first->viewport(), &other);
        QVERIFY(!other.isAccepted());
    }

    // A 24-bit image takes no palette: the ready palettes, Grey Palette, palette paste and
    // installPalette are all refused, and the view keeps no palette of its own.
    void colourImagesTakeNoPalette() {
        CImageFrame* frame = openImage(QString(TARNU_TEST_DATA_DIR) + "/bmp/rgb24.bmp");
        QVERIFY(frame);
        for (const ReadyPalette& p : readyPalettes()) QVERIFY(!main().commandState(p.command).enabled);
        QVERIFY(!main().commandState(viewcmd::kGreyPalette).enabled);
        putPaletteOnClipboard(rampPalette({}, {255, 0, 0}));
        QVERIFY(!frame->pasteFormats(QApplication::clipboard()->mimeData()).contains(QLatin1String(mime::kPalette)));
        QVERIFY(!frame->installPalette(rampPalette({}, {255, 0, 0})));
        QVERIFY(!frame->activeView()->display().hasOwnPalette());
        // Opened with Apply, a palette that the image cannot take stays open as a document.
        writePal(path("red.pal"), rampPalette({}, {255, 0, 0}));
        // Apply cannot use the active image, so the palette stays open as a document and the
        // status bar explains why, mentioning 24-bit.
        const auto opened = m_app->openDocumentFile(path("red.pal"));
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened[0]->GetDocType(), DocType::Palette);
        QVERIFY(main().statusBar()->currentMessage().contains("24-bit"));
    }
};

QTEST_MAIN(PaletteWorkbenchTest)
#include "palette_workbench_test.moc"
