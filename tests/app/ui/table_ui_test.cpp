// Tables in the whole workbench: New asks the number of classes; ".tbl" files open with the
// images and class tables they name; Insert and Go To work with the linked image view; saving,
// reopening, a modified table's question on closing; malformed files refused with their message.
#include "analysis/table_test_support.h"
#include "analysis/ui/table_frame.h"
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/table_ui.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include "app/ui/modal.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

// Writes an 8-bit native image whose pixel (x, y) is (x + y) % 200; for example (5, 3) holds 8.
// For the 120 x 60 image the sum never reaches 200, so no value wraps. A failed QVERIFY here
// returns only from this helper.
void writeNative(const QString& path, int w, int h) {
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>((x + y) % 200);
    CImageDoc doc;
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Writes the bytes unchanged, so tests can put both valid and damaged tables on disk.
void writeBytes(const QString& path, const std::vector<std::byte>& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// Runs the whole workbench around table documents; each test starts a new CApp and reads the
// messages it reported from m_messages.
class TableUiTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // Every message the app reported during the current test, in order; init clears it.
    QStringList m_messages;

    CMainFrame& main() { return m_app->mainFrame(); }
    // Files live in the temporary directory; spath gives the std::string form the document API
    // takes.
    QString path(const char* name) const { return m_dir.filePath(name); }
    std::string spath(const char* name) const { return path(name).toStdString(); }
    // Null when the document has no frame or its first frame does not hold a table frame.
    CTableFrame* frameOf(CDoc& doc) {
        const auto frames = main().framesOf(doc);
        return frames.empty() ? nullptr : dynamic_cast<CTableFrame*>(frames.front()->widget());
    }
    // The short wait lets events queued by the open run before the result is used. The result is
    // null unless exactly one document came back and it is a table.
    CTableDoc* openTable(const char* name) {
        const auto docs = m_app->openDocumentFile(path(name));
        QTest::qWait(20);
        return docs.size() == 1 ? dynamic_cast<CTableDoc*>(docs.front()) : nullptr;
    }
    // The static_cast relies on GetDocType matching the document's class; the order follows
    // m_app->documents().
    template <typename T> std::vector<T*> openOf(DocType type) {
        std::vector<T*> out;
        for (const auto& d : m_app->documents())
            if (d->GetDocType() == type) out.push_back(static_cast<T*>(d.get()));
        return out;
    }
    // Matches by display name and takes the active view of the image's first frame; null when no
    // open image has that name.
    CImageView* imageViewOf(const char* title) {
        for (CImageDoc* image : openOf<CImageDoc>(DocType::Image))
            if (image->DisplayName() == title)
                return dynamic_cast<CImageFrame*>(main().framesOf(*image).front()->widget())->activeView();
        return nullptr;
    }
    /// What a view shows now, marks included.
    static QImage shown(CImageView* view) {
        QTest::qWait(20); // marks are repainted after the event that changed them
        // Grabbing the viewport renders what is drawn there, overlay marks included, not only the
        // image data.
        return view->viewport()->grab().toImage();
    }
    /// A training-set table beside an image of 120 x 60 and its class table.
    void writeTrainingFiles() {
        // The training set names the image and the class table by their full paths, so opening it
        // can find both.
        writeNative(path("b1.dat"), 120, 60);
        QVERIFY(test::sampleClassTable()->OnSaveDocument(spath("classes.tbl")));
        QVERIFY(test::sampleTrainingSet(spath("b1.dat"), spath("classes.tbl"))->OnSaveDocument(spath("training.tbl")));
    }

private slots:
    void init() {
        m_messages.clear();
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        // The sink keeps every message so tests can check its exact text and count.
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() { m_app.reset(); }

    // New must offer Table; the class-count dialog starts at 32 and allows 2 to 255. Choosing 5
    // gives a class table with 5 rows named Table01, and cancelling the dialog creates no
    // document.
    void newAsksTheNumberOfClasses() {
        const auto choices = m_app->newChoices();
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Table) != choices.end());
        QString label;
        test::whenModal([&label](QWidget* w) {
            auto* dlg = qobject_cast<QInputDialog*>(w);
            QVERIFY(dlg);
            label = dlg->labelText();
            QCOMPARE(dlg->intValue(), 32);
            QCOMPARE(dlg->intMinimum(), 2);
            QCOMPARE(dlg->intMaximum(), 255);
            dlg->setIntValue(5);
            dlg->accept();
        });
        CDoc* doc = m_app->newDocument(DocType::Table);
        QVERIFY(doc);
        QCOMPARE(label, QStringLiteral("Number of classes:"));
        QCOMPARE(QString::fromStdString(doc->DisplayName()), QStringLiteral("Table01"));
        auto* table = static_cast<CTableDoc*>(doc);
        QCOMPARE(table->kind(), TableKind::Class);
        QCOMPARE(table->table()->rows(), 5);
        QVERIFY(frameOf(*doc));
        QVERIFY(main().menu("&Table"));
        // Rejecting the dialog is the cancelled case: newDocument must then return null.
        test::whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        QVERIFY(!m_app->newDocument(DocType::Table));
    }

    // A three-class table with one edited cell is saved, closed and reopened. The reopened
    // document must hold the edit and write the same bytes that are on disk.
    void aSavedTableReopensAsItWas() {
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QInputDialog*>(w);
            dlg->setIntValue(3);
            dlg->accept();
        });
        auto* doc = static_cast<CTableDoc*>(m_app->newDocument(DocType::Table));
        QVERIFY(doc);
        CTableView* view = frameOf(*doc)->view();
        // Editing through the view's model is what marks the document modified.
        QVERIFY(view->model()->setData(view->model()->index(1, 1), QStringLiteral("forest"), Qt::EditRole));
        QVERIFY(doc->IsModified());
        QVERIFY(m_app->saveDocumentTo(*doc, path("new.tbl"), 0));
        QVERIFY(!doc->IsModified());
        const QByteArray saved = readAll(path("new.tbl"));
        QVERIFY(m_app->closeDocument(*doc));
        CTableDoc* back = openTable("new.tbl");
        QVERIFY(back);
        QCOMPARE(QString::fromStdString(back->table()->cellText(1, 1)), QStringLiteral("forest"));
        // WriteFile is given the directory path; only the first saved.size() bytes of its result
        // are compared with the file.
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(back->WriteFile(m_dir.path().toStdString()).data()), saved.size()),
            saved);
    }

    // Cancel in the save question keeps the document open, so closeDocument returns false; No then
    // closes it without saving, leaving no table open.
    void closingAChangedTableAsksToSave() {
        CTableDoc* doc = nullptr;
        writeBytes(path("c.tbl"), test::sampleClassTable()->WriteFile());
        doc = openTable("c.tbl");
        QVERIFY(doc);
        QVERIFY(
            frameOf(*doc)->view()->model()->setData(frameOf(*doc)->view()->model()->index(0, 1), "lake", Qt::EditRole));
        QString asked;
        test::whenModal([&asked](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            asked = box->text();
            box->button(QMessageBox::Cancel)->click();
        });
        QVERIFY(!m_app->closeDocument(*doc));
        QCOMPARE(asked, QStringLiteral("Save changes to c.tbl?"));
        test::whenModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
        QVERIFY(m_app->closeDocument(*doc));
        QVERIFY(openOf<CTableDoc>(DocType::Table).empty());
    }

    // Opening the training set also opens the image it names (one) and its class table (a second
    // table document). A class without a label shows as its zero-padded number, and labelling it
    // in the class table changes the training set's cell at once.
    void aTrainingSetOpensItsImageAndClassTable() {
        writeTrainingFiles();
        CTableDoc* doc = openTable("training.tbl");
        QVERIFY(doc);
        QCOMPARE(openOf<CImageDoc>(DocType::Image).size(), std::size_t{1});
        QCOMPARE(openOf<CTableDoc>(DocType::Table).size(), std::size_t{2});
        const Table& t = *doc->table();
        QCOMPARE(QString::fromStdString(t.headers()[0]), QStringLiteral("Description: b1.dat"));
        QCOMPARE(QString::fromStdString(t.headers()[4]), QStringLiteral("Class: classes.tbl"));
        QCOMPARE(QString::fromStdString(t.cellText(1, 4)), QStringLiteral("#002")); // class 2 has no label
        // Labelling the class in its table names it in the training set.
        CTableDoc* classes = openOf<CTableDoc>(DocType::Table).front();
        // The class table must be a separate document from the training set just opened.
        QVERIFY(classes != doc);
        CTableView* classView = frameOf(*classes)->view();
        QVERIFY(classView->model()->setData(classView->model()->index(2, 1), "meadow", Qt::EditRole));
        QCOMPARE(QString::fromStdString(t.cellText(1, 4)), QStringLiteral("meadow"));
        QVERIFY(m_messages.isEmpty());
    }

    // Neither gone.dat nor none.tbl exists, yet the table still opens; only Go To reports that the
    // image is missing.
    void aMissingImageLeavesTheTableWithoutItsLink() {
        QVERIFY(test::sampleTrainingSet(spath("gone.dat"), spath("none.tbl"))->OnSaveDocument(spath("t.tbl")));
        CTableDoc* doc = openTable("t.tbl");
        QVERIFY(doc);
        QVERIFY(openOf<CImageDoc>(DocType::Image).empty());
        QCOMPARE(QString::fromStdString(doc->table()->headers()[0]), QStringLiteral("Description: gone.dat"));
        CTableView* view = frameOf(*doc)->view();
        view->selectRow(0);
        CommandState state;
        // Dispatch still succeeds; the single message is its only effect.
        QVERIFY(main().dispatch(tablecmd::kGoTo));
        QCOMPARE(m_messages, QStringList{"The image of this table is not open."});
    }

    // A block selection from (30, 40) to (33, 44) is inserted as a new row, its corner and size
    // written as four-digit pairs. Go To on row 1 moves the image cursor, and it is disabled once
    // every row is selected.
    void insertTakesTheImageSelectionAndGoToShowsIt() {
        writeTrainingFiles();
        CTableDoc* doc = openTable("training.tbl");
        QVERIFY(doc);
        CImageDoc* image = openOf<CImageDoc>(DocType::Image).front();
        auto* imageFrame = dynamic_cast<CImageFrame*>(main().framesOf(*image).front()->widget());
        QVERIFY(imageFrame && imageFrame->activeView());
        CSelection selection = imageFrame->activeView()->selection();
        // Corners are inclusive: the size is 33 - 30 + 1 = 4 by 44 - 40 + 1 = 5, as the cell at
        // column 2 shows.
        selection.Place(SelectionMode::Block, {30, 40}, {33, 44});
        imageFrame->activeView()->setSelection(selection);

        CTableFrame* frame = frameOf(*doc);
        main().mdiArea()->setActiveSubWindow(main().framesOf(*doc).front());
        frame->view()->setFocus();
        // Insert is sent as a key press to the focused table view.
        QTest::keyClick(frame->view(), Qt::Key_Insert);
        const Table& t = *doc->table();
        // The inserted row lands at index 3, with the corner in column 1 and the size in column 2.
        QCOMPARE(QString::fromStdString(t.cellText(3, 1)), QStringLiteral("(0030, 0040)"));
        QCOMPARE(QString::fromStdString(t.cellText(3, 2)), QStringLiteral("(0004, 0005)"));
        QVERIFY(doc->IsModified());

        frame->view()->selectRow(1);
        QVERIFY(main().commandState(tablecmd::kGoTo).enabled);
        QVERIFY(main().dispatch(tablecmd::kGoTo));
        // Row 1's position in the sample training set.
        QCOMPARE(imageFrame->activeView()->cursor(), (PixelPoint{100, 40}));
        frame->view()->selectAll();
        QVERIFY(!main().commandState(tablecmd::kGoTo).enabled);
    }

    void trainingAreasShowOnTheImageWhileTheTableIsOpen() {
        writeTrainingFiles();
        CTableDoc* doc = openTable("training.tbl");
        QVERIFY(doc);
        CImageView* view = imageViewOf("b1.dat");
        QVERIFY(view);
        // Row 0 covers pixels (10, 20) to (14, 25): its outline runs down the left edge.
        const QPoint edge = view->deviceCorner(10, 20) + QPoint(0, 2);
        QCOMPARE(shown(view).pixelColor(edge), QColor(255, 255, 0));
        // A second window on the image shows them too.
        main().mdiArea()->setActiveSubWindow(main().framesOf(view->document()).front());
        // New Window opens a second frame on the image that is active at that moment.
        QVERIFY(main().dispatch(viewcmd::kNewWindow));
        CImageView* second = dynamic_cast<CImageFrame*>(main().activeFrame()->widget())->activeView();
        QVERIFY(second && second != view);
        QCOMPARE(shown(second).pixelColor(second->deviceCorner(10, 20) + QPoint(0, 2)), QColor(255, 255, 0));
        QVERIFY(m_app->closeDocument(*doc));
        // Closing the table takes its outlines off the image.
        QVERIFY(shown(view).pixelColor(edge) != QColor(255, 255, 0));
    }

    // A class means table written beside a 200 x 150 image must draw a legend box on that image
    // when opened; the Legend command toggles it.
    void theLegendCommandShowsTheLegendOnTheClassifiedImage() {
        writeNative(path("classified.dat"), 200, 150);
        QVERIFY(makeClassMeansTable("Result", test::sampleResult(spath("classified.dat")), {10, 12, 50, 55, 13, 14})
                    ->OnSaveDocument(spath("result.tbl")));
        CTableDoc* doc = openTable("result.tbl");
        QVERIFY(doc);
        CImageView* view = imageViewOf("classified.dat");
        QVERIFY(view);
        const QPoint inside(12, 12); // the legend's own box starts at (8, 8)
        // Before the command, the image itself shows at this point, not white.
        QVERIFY(shown(view).pixelColor(inside) != QColor(Qt::white));
        main().mdiArea()->setActiveSubWindow(main().framesOf(*doc).front());
        QVERIFY(main().dispatch(tablecmd::kLegend));
        QVERIFY(static_cast<const ClassResultTable*>(doc->table())->legendShown());
        QCOMPARE(shown(view).pixelColor(inside), QColor(Qt::white));
        // A second Legend reverses the first.
        QVERIFY(main().dispatch(tablecmd::kLegend));
        QVERIFY(shown(view).pixelColor(inside) != QColor(Qt::white));
    }

    // Positions that are huge, negative, NaN or beyond int range are expected to map to device
    // points whose magnitude lies between 2^20 (1048576) and 2^24 (16777216).
    void positionsFarOutsideTheImageStayFarOutsideTheView() {
        writeNative(path("small.dat"), 20, 20);
        m_app->openDocumentFile(path("small.dat"));
        CImageView* view = imageViewOf("small.dat");
        QVERIFY(view);
        for (const double far : {1e300, -1e300, std::nan(""), 3e9}) {
            const QPoint p = view->deviceCorner(far, far);
            QVERIFY(std::abs(p.x()) >= 1 << 20 && std::abs(p.x()) <= 1 << 24);
            QVERIFY(std::abs(p.y()) >= 1 << 20 && std::abs(p.y()) <= 1 << 24);
        }
    }

    // A ground control point table naming the same file as both master and slave is refused with
    // one message, and nothing stays open, not even the image.
    void aGcpTableOfOneImageIsRefused() {
        writeNative(path("same.dat"), 10, 10);
        QVERIFY(test::sampleGcp(spath("same.dat"), spath("same.dat"))->OnSaveDocument(spath("g.tbl")));
        QVERIFY(m_app->openDocumentFile(path("g.tbl")).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.front().contains("The slave cannot be the same image as the master"));
        QVERIFY(m_app->documents().empty());
    }

    // A GCP table opens both of its images and enables Both; Insert then fills row 1 with the
    // map's cursor in column 1 and the photo's cursor in column 2.
    void aGcpTableOpensBothImagesAndTakesTheirCursors() {
        writeNative(path("map.dat"), 50, 50);
        writeNative(path("photo.dat"), 40, 40);
        QVERIFY(test::sampleGcp(spath("map.dat"), spath("photo.dat"))->OnSaveDocument(spath("g.tbl")));
        CTableDoc* doc = openTable("g.tbl");
        QVERIFY(doc);
        QCOMPARE(openOf<CImageDoc>(DocType::Image).size(), std::size_t{2});
        QVERIFY(main().commandState(tablecmd::kBoth).enabled);
        for (CImageDoc* image : openOf<CImageDoc>(DocType::Image)) {
            auto* f = dynamic_cast<CImageFrame*>(main().framesOf(*image).front()->widget());
            // The images are told apart by display name: the map's cursor goes to (7, 8), the
            // photo's to (9, 10).
            f->activeView()->setCursorPixel(image->DisplayName() == "map.dat" ? PixelPoint{7, 8} : PixelPoint{9, 10});
        }
        CTableFrame* frame = frameOf(*doc);
        QTest::keyClick(frame->view(), Qt::Key_Insert);
        QCOMPARE(QString::fromStdString(doc->table()->cellText(1, 2)),
                 QStringLiteral("(0009, 0010)")); // row 1 had no slave
        QCOMPARE(QString::fromStdString(doc->table()->cellText(1, 1)), QStringLiteral("(0007, 0008)"));
    }

    // Both a four-byte file and a valid class table cut short by 3 bytes are refused. Each refusal
    // gives one message containing "Invalid table format" and leaves no document open.
    void malformedFilesAreRefusedWithTheirMessage() {
        writeBytes(path("bad.tbl"), {std::byte{9}, std::byte{0}, std::byte{0}, std::byte{0}});
        QVERIFY(m_app->openDocumentFile(path("bad.tbl")).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.front().contains("Invalid table format"));
        auto good = test::sampleClassTable()->WriteFile();
        good.resize(good.size() - 3);
        writeBytes(path("cut.tbl"), good);
        QVERIFY(m_app->openDocumentFile(path("cut.tbl")).empty());
        QVERIFY(m_messages.back().contains("Invalid table format"));
        QVERIFY(m_app->documents().empty());
    }
};

QTEST_MAIN(TableUiTest)
#include "table_ui_test.moc"
