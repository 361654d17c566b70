// The document type table: every type of the table has an entry the application routes by,
// its documents get the entry's window and go through its files, image frames take the
// clipboard formats the entries declare, and a new type plugs in with one entry.
#include "app/ui/app.h"
#include "app/ui/doc_types.h"
#include "app/ui/main_frame.h"
#include "charts/hist_doc.h"
#include "charts/scatter_doc.h"
#include "charts/stretch_doc.h"
#include "charts/transect_doc.h"
#include "charts/ui/hist_view.h"
#include "charts/ui/scatter_view.h"
#include "charts/ui/stretch_view.h"
#include "charts/ui/transect_view.h"
#include "display/palette_doc.h"
#include "display/ui/image_frame.h"
#include "display/ui/palette_frame.h"
#include "display/ui/view_mime.h"
#include "display/ui/view_test_support.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_form.h"
#include "formula/formula_doc.h"
#include "formula/ui/formula_view.h"
#include "platform/qsettings_store.h"

#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace tarnu;

namespace {

/// A document of one of the built types with something in it, and the test its window passes.
struct TypeCase {
    std::unique_ptr<CDoc> (*make)();
    bool (*isItsFrame)(QWidget*);
    const char* file; // written with the type's save, read back with its open
};

template <class Frame> bool frameIs(QWidget* w) { return dynamic_cast<Frame*>(w) != nullptr; }

std::unique_ptr<CDoc> makeImage() {
    return test::image8(8, 6, [](int x, int y) { return x + 10 * y; });
}

std::unique_ptr<CDoc> makeHistogram() {
    const auto image = test::image8(8, 6, [](int x, int) { return x < 4 ? 40 : 200; });
    HistogramSource source;
    source.channels = {&image->image()};
    source.title = "scene";
    auto doc = std::make_unique<CHistDoc>();
    if (!doc->MakeFromImages(source)) return nullptr;
    return doc;
}

std::unique_ptr<CDoc> makeTransect() {
    const auto image = test::image8(8, 6, [](int x, int) { return 10 * x; });
    TransectSource source;
    source.channels = {&image->image()};
    source.line = {0, 2, 6, 2};
    source.title = "scene";
    auto doc = std::make_unique<CTransectDoc>();
    if (!doc->MakeFromImages(source)) return nullptr;
    return doc;
}

std::unique_ptr<CDoc> makeStretch() {
    auto doc = std::make_unique<CStretchDoc>();
    doc->MakeFrom(nullptr, true, "scene");
    return doc;
}

std::unique_ptr<CDoc> makePalette() {
    auto doc = std::make_unique<CPaletteDoc>();
    doc->MakeFrom(rampPalette({0, 0, 0}, {255, 128, 0}));
    return doc;
}

std::unique_ptr<CDoc> makeScattergram() {
    const auto x = test::image8(8, 6, [](int x, int) { return 10 * x; });
    const auto y = test::image8(8, 6, [](int, int y) { return 20 * y; });
    auto doc = std::make_unique<CScatterDoc>();
    if (!doc->MakeFromImages({&x->image(), &y->image(), {}, "x", "y"})) return nullptr;
    return doc;
}

std::unique_ptr<CDoc> makeFilter() { return std::make_unique<CFilterDoc>(); }

std::unique_ptr<CDoc> makeFormula() {
    auto doc = std::make_unique<CFormulaDoc>();
    doc->SetText("@1 * 2");
    return doc;
}

/// A document type plugged in by a test entry, which takes the place of the Scattergram entry.
class TestScatterDoc final : public CDoc {
public:
    DocType GetDocType() const override { return DocType::Scattergram; }
    bool IsEmpty() const override { return false; }
    std::string text = "a\tb";
};

constexpr int kTestScatterCommand = 41200;
constexpr CommandInfo kTestScatterCommands[] = {{kTestScatterCommand, "&Invert", "Invert the scattergram"}};

/// Counts the commands it is asked to carry out.
class CountingCommands final : public CommandTarget {
public:
    explicit CountingCommands(int* count) : m_count(count) {}
    bool handleCommand(int id) override {
        if (id != kTestScatterCommand) return false;
        ++*m_count;
        return true;
    }
    bool updateCommand(int id, CommandState&) override { return id == kTestScatterCommand; }

private:
    int* m_count;
};

} // namespace

Q_DECLARE_METATYPE(DocType)

class DocTypesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    QStringList m_messages;
    int m_sorted = 0;                 // commands the test palette type carried out
    std::vector<std::string> m_saved; // what the test palette type wrote

    QString path(const QString& name) const { return m_dir.filePath(name); }
    std::vector<QWidget*> framesOf(const CDoc& doc) const { return m_app->framesOf(doc); }

private slots:
    void init() {
        m_messages.clear();
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>()); // whole images, no dialogs
        m_app->start({}, {false, true});
        m_app->settings().openApply = false; // keep opened stretches, palettes and filters as documents
    }
    void cleanup() { m_app.reset(); }

    void everyTypeOfTheTableHasItsEntryAndNoOtherTypeHasOne() {
        std::vector<DocType> listed;
        for (const DocTypeInstall& row : docTypeInstalls()) {
            const DocTypeUi* entry = m_app->docType(row.type);
            QVERIFY2(entry, docTemplate(row.type).name.data());
            QCOMPARE(entry->type, row.type);
            QVERIFY(entry->makeFrame);
            // The browser is made only by the image reader and only reads its file; every
            // other type opens and saves its own files.
            if (row.type != DocType::ScientificBrowser) QVERIFY(entry->open && entry->save);
            else QVERIFY(!entry->open && !entry->save && !entry->create);
            QVERIFY(std::find(listed.begin(), listed.end(), row.type) == listed.end()); // one row each
            listed.push_back(row.type);
        }
        for (const DocTemplateInfo& t : docTemplates())
            if (std::find(listed.begin(), listed.end(), t.type) == listed.end()) QVERIFY(!m_app->docType(t.type));
    }

    void newOffersTheTypesWhoseEntryCreatesThem() {
        // No window is active: no chart can be made; a stretch starts as the identity.
        QCOMPARE(m_app->newChoices(), (std::vector<DocType>{DocType::Image, DocType::Stretch, DocType::Palette,
                                                            DocType::Filter, DocType::Formula, DocType::Table}));
        QVERIFY(!m_app->newDocument(DocType::Histogram));
        QVERIFY(!m_app->newDocument(DocType::Scattergram)); // made by set windows only
        QVERIFY(m_app->documents().empty());
        QVERIFY(m_app->newDocument(DocType::Stretch));
        QVERIFY(m_messages.isEmpty());
    }

    void documentsGetTheirTypesWindowAndRoundTripThroughItsFiles_data() {
        QTest::addColumn<DocType>("type");
        QTest::addColumn<void*>("data");
        static const TypeCase cases[] = {
            {makeImage, frameIs<CImageFrame>, "scene.dat"},      {makeHistogram, frameIs<CHistView>, "scene.hst"},
            {makeTransect, frameIs<CTransectView>, "scene.tsc"}, {makeStretch, frameIs<CStretchView>, "scene.str"},
            {makePalette, frameIs<CPaletteFrame>, "scene.pal"},  {makeScattergram, frameIs<CScatterView>, "scene.sct"},
            {makeFilter, frameIs<CFilterFrame>, "scene.flt"},    {makeFormula, frameIs<CFormulaFrame>, "scene.frm"},
        };
        const DocType types[] = {DocType::Image,   DocType::Histogram,   DocType::Transect, DocType::Stretch,
                                 DocType::Palette, DocType::Scattergram, DocType::Filter,   DocType::Formula};
        for (std::size_t i = 0; i < std::size(cases); ++i)
            QTest::newRow(docTemplate(types[i]).name.data())
                << types[i] << static_cast<void*>(const_cast<TypeCase*>(&cases[i]));
    }
    void documentsGetTheirTypesWindowAndRoundTripThroughItsFiles() {
        QFETCH(DocType, type);
        QFETCH(void*, data);
        const TypeCase& c = *static_cast<const TypeCase*>(data);
        std::unique_ptr<CDoc> made = c.make();
        QVERIFY(made);
        QCOMPARE(made->GetDocType(), type);
        CDoc* doc = m_app->adoptDocument(std::move(made));
        QVERIFY(doc);
        QCOMPARE(framesOf(*doc).size(), std::size_t{1});
        QVERIFY(c.isItsFrame(framesOf(*doc).front()));

        // Written by its entry (an image as native, the third of its save types), then read
        // back: the file's extension leads to the same entry.
        const QString file = path(c.file);
        QVERIFY(m_app->saveDocumentTo(*doc, file, 2));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(m_app->closeDocument(*doc, false));
        const std::vector<CDoc*> opened = m_app->openDocumentFile(file);
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened[0]->GetDocType(), type);
        QVERIFY(c.isItsFrame(framesOf(*opened[0]).front()));
        QVERIFY(m_messages.isEmpty());
    }

    void imageFramesTakeTheFormatsTheEntriesDeclare() {
        const DocTypeUi* image = m_app->docType(DocType::Image);
        QVERIFY(image);
        // Its own, then those of the other types in table order.
        QStringList declared;
        QStringList descriptions;
        for (const PasteFormat& f : image->pasteFormats) {
            declared << f.mimeType;
            descriptions << f.description;
        }
        for (const PasteInto* p : m_app->pastesInto(DocType::Image)) {
            declared << p->format.mimeType;
            descriptions << p->format.description;
        }
        QCOMPARE(declared.mid(image->pasteFormats.size()), (QStringList{filterMimeType(), formulaMimeType()}));

        auto* data = new QMimeData; // the clipboard owns it
        for (const QString& f : declared) data->setData(f, QByteArray("x"));
        QApplication::clipboard()->setMimeData(data);
        CDoc* doc = m_app->adoptDocument(test::image8(6, 4, [](int x, int) { return x; }));
        auto* frame = dynamic_cast<CImageFrame*>(framesOf(*doc).front());
        QVERIFY(frame);
        const QStringList offered = frame->pasteFormats(QApplication::clipboard()->mimeData());
        // A frame with an image takes everything declared but pictures (a bitmap, PNG, JPEG),
        // which only an empty frame takes, in the declared order; Paste Special lists the
        // declared descriptions.
        QStringList expected = declared;
        for (const char* picture : {mime::kBitmap, mime::kPng, mime::kJpeg}) expected.removeAll(QLatin1String(picture));
        QCOMPARE(offered, expected);
        for (qsizetype i = 0; i < declared.size(); ++i)
            QCOMPARE(frame->formatDescription(declared[i]), descriptions[i]);
    }

    void aNewTypePlugsInWithOneEntry() {
        int& sorted = m_sorted;
        std::vector<std::string>& saved = m_saved;
        DocTypeUi ui;
        ui.type = DocType::Scattergram;
        ui.create = [](Workbench&) -> std::unique_ptr<CDoc> { return std::make_unique<TestScatterDoc>(); };
        ui.open = [](Workbench& wb, const std::string& file, OpenedDocuments& opened) {
            auto doc = std::make_unique<TestScatterDoc>();
            doc->SetPathName(file);
            opened.docs.push_back({std::move(doc), wb.minimizeOpened()});
            return Result::success();
        };
        ui.save = [&saved](Workbench&, CDoc& doc, const std::string& file, int format) {
            saved.push_back(static_cast<TestScatterDoc&>(doc).text + "@" + file + "#" + std::to_string(format));
            doc.SetPathName(file); // as every save does
            return Result::success();
        };
        ui.makeFrame = [](Workbench&, CDoc&) -> QWidget* { return new QLabel("scattergram"); };
        // Two command tables in the same menu, one shared with another entry, which adds it once.
        ui.menus = {{kTestScatterCommands, "&Scatter"}, {kTestScatterCommands, "&Scatter"}};
        ui.commands = std::make_unique<CountingCommands>(&sorted);
        m_app->registerDocType(std::move(ui));

        // Open routes its extension to it and shows the entry's window. (New offers a
        // scattergram only for an area of a set, so not here.)
        const auto choices = m_app->newChoices();
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Scattergram) == choices.end());
        QFile file(path("other.sct"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const auto opened = m_app->openDocumentFile(path("other.sct"));
        QCOMPARE(opened.size(), std::size_t{1});
        CDoc* made = opened[0];
        QCOMPARE(made->GetDocType(), DocType::Scattergram);
        QVERIFY(qobject_cast<QLabel*>(framesOf(*made).front()));

        // Its commands: one action in its menu, carried out by its target.
        QMenu* menu = m_app->mainFrame().menu("&Scatter");
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), qsizetype{1});
        QVERIFY(m_app->mainFrame().commandState(kTestScatterCommand).enabled);
        QVERIFY(m_app->mainFrame().dispatch(kTestScatterCommand));
        QCOMPARE(sorted, 1);

        // Save As writes through its save in its one format; its file goes to the top of the
        // recent files and names the document.
        QVERIFY(m_app->saveDocumentTo(*made, path("t.sct"), 3));
        QCOMPARE(saved, std::vector<std::string>{"a\tb@" + path("t.sct").toStdString() + "#0"});
        QCOMPARE(m_app->recentFiles().value(0), QFileInfo(path("t.sct")).absoluteFilePath());
        QCOMPARE(QString::fromStdString(made->DisplayName()), QString("t.sct"));
        QVERIFY(m_messages.isEmpty());
    }

    void saveWritesInPlaceAndSaveAsTakesTheNewFile() {
        CDoc* first = m_app->adoptDocument(makeFilter());
        QVERIFY(m_app->saveDocumentTo(*first, path("first.flt"), 0));
        CDoc* second = m_app->adoptDocument(makeFilter());
        QVERIFY(m_app->saveDocumentTo(*second, path("second.flt"), 0));
        const QStringList recent = m_app->recentFiles();
        QCOMPARE(recent.value(0), QFileInfo(path("second.flt")).absoluteFilePath());
        // Save to the document's own file: the file is rewritten, the list stays as it was.
        QFile::remove(path("first.flt"));
        first->SetModifiedFlag();
        QVERIFY(m_app->saveDocument(*first));
        QVERIFY(QFileInfo::exists(path("first.flt")));
        QVERIFY(!first->IsModified());
        QCOMPARE(m_app->recentFiles(), recent);
    }

    void closeAllExceptKeepsTheDocumentsOfTheActiveType() {
        CDoc* image = m_app->adoptDocument(makeImage());
        m_app->adoptDocument(makeFilter());
        m_app->adoptDocument(makeStretch());
        CDoc* other = m_app->adoptDocument(makeImage());
        for (const auto& d : m_app->documents()) d->SetModifiedFlag(false); // closed without asking
        m_app->mainFrame().mdiArea()->setActiveSubWindow(m_app->mainFrame().framesOf(*image).front());
        QCOMPARE(m_app->mainFrame().activeDocument(), image);
        QVERIFY(m_app->mainFrame().dispatch(cmd::kCloseAllExcept));
        QCOMPARE(m_app->documents().size(), std::size_t{2});
        QCOMPARE(m_app->documents()[0].get(), image);
        QCOMPARE(m_app->documents()[1].get(), other);
    }
};

QTEST_MAIN(DocTypesTest)
#include "doc_types_test.moc"
