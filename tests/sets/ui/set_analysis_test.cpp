// The multi-image operations of a set window in the workbench: Scattergram makes a scattergram
// window of the first two selected images, PCA asks its dialog and makes the component images,
// the three matrix reports and the scree chart, Transect Stack stacks the images along a line
// selection; the menu enables them as the selector and the selection allow.
#include "analysis/output_options.h"
#include "analysis/table_doc.h"
#include "app/settings.h"
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "charts/scatter_doc.h"
#include "charts/ui/scatter_view.h"
#include "charts/ui/scree_chart.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"
#include "sets/ui/pca_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

/// Writes a native 8-bit image whose pixel (x, y) is (a x + b y + seed) mod 256.
void writeNative(const QString& path, int w, int h, int a, int b, int seed) {
    // Fills each row with the wrapped value, so every byte stays within 0..255; for a = 1, b = 2,
    // seed = 0, pixel (3, 3) holds 9.
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>((a * x + b * y + seed) & 0xFF);
    CImageDoc doc;
    // A failed QVERIFY inside this helper is recorded and returns only from the helper, so the
    // calling slot goes on and the test is reported as failed.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

// Collects the open documents whose dynamic type is T, in the order the application lists them.
template <class T> std::vector<T*> docsOf(CApp& app) {
    std::vector<T*> out;
    for (const auto& d : app.documents())
        if (auto* t = dynamic_cast<T*>(d.get())) out.push_back(t);
    return out;
}

} // namespace

class SetAnalysisTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    QStringList m_messages;

    CMainFrame& main() { return m_app->mainFrame(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    CMultiImageFrame* openSet(const QString& name) {
        // A set file is expected to open as exactly one document; anything else counts as a failed
        // open.
        const auto docs = m_app->openDocumentFile(path(name));
        if (docs.size() != 1) return nullptr;
        // Lets queued events run before the set's frames are looked up.
        QTest::qWait(30);
        const auto frames = main().framesOf(*docs.front());
        // The first frame of the document is taken as the set window; null if it has none or its
        // widget is not a set frame.
        return frames.empty() ? nullptr : dynamic_cast<CMultiImageFrame*>(frames.front()->widget());
    }
    // Only visible scree dialogs are counted, so one that was closed in an earlier step is not
    // found again.
    std::vector<CScreeDialog*> screeDialogs() {
        std::vector<CScreeDialog*> out;
        for (QDialog* d : main().findChildren<QDialog*>())
            if (auto* s = dynamic_cast<CScreeDialog*>(d); s && s->isVisible()) out.push_back(s);
        return out;
    }
    // Asks the frame for a command's state the way the menu does, without opening a menu.
    CommandState state(CMultiImageFrame* f, int id) {
        CommandState s;
        f->updateCommand(id, s);
        return s;
    }

private slots:
    void initTestCase() {
        // The three 40 x 30 images differ per pixel: b0 is x + 2y, b1 is 2x + y + 5 and b2 is 3x +
        // 9, all wrapped to a byte.
        writeNative(path("b0.dat"), 40, 30, 1, 2, 0);
        writeNative(path("b1.dat"), 40, 30, 2, 1, 5);
        writeNative(path("b2.dat"), 40, 30, 3, 0, 9);
        QFile f(path("stack.set"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The set file lists the images one name per line, relative to the set's folder.
        f.write("b0.dat\nb1.dat\nb2.dat\n");
    }
    void init() {
        m_messages.clear();
        // Each test gets a fresh application whose settings live in the temporary folder, so
        // nothing leaks between tests or from the user's own settings.
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        // Every confirmation is answered no.
        m_app->setConfirmation([](const QString&) { return false; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    // Dropping the application closes every window and document before the next test.
    void cleanup() { m_app.reset(); }

    void theMenuHasTheOperationsAndEnablesThemForTwoImages() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        bool scatter = false, pca = false, stack = false;
        for (const CommandInfo& c : CMultiImageFrame::commands()) {
            if (c.id == setcmd::kScattergram) scatter = QString(c.menuText) == "&Scattergram";
            if (c.id == setcmd::kPCA)
                pca = QString(c.menuText) == "&PCA..." && QString(c.prompt) == "Principal component analysis";
            if (c.id == setcmd::kTransectStack) stack = true;
        }
        QVERIFY(scatter && pca && stack);
        QVERIFY(state(f, setcmd::kScattergram).enabled);
        QVERIFY(state(f, setcmd::kPCA).enabled);
        // Transect Stack needs a line selection, so it is disabled until one is placed.
        QVERIFY2(!state(f, setcmd::kTransectStack).enabled, "no line selection yet");
        CSelection line;
        line.Place(SelectionMode::Line, {2, 3}, {20, 10});
        f->activeView()->setSelection(line);
        QVERIFY(state(f, setcmd::kTransectStack).enabled);
    }

    void scattergramOpensAWindowOfTheFirstTwoImages() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        QVERIFY(f->handleCommand(setcmd::kScattergram));
        const auto scatters = docsOf<CScatterDoc>(*m_app);
        QCOMPARE(scatters.size(), std::size_t{1});
        CScatterDoc& doc = *scatters[0];
        QCOMPARE(doc.chart().xAxisName, std::string("b0.dat"));
        QCOMPARE(doc.chart().yAxisName, std::string("b1.dat"));
        // With no selection every pixel counts: 40 x 30 = 1200.
        QCOMPARE(doc.Statistics().total, 1200.0);
        // The new scattergram has never been saved, so it starts modified.
        QVERIFY(doc.IsModified());
        const auto frames = m_app->framesOf(doc);
        QCOMPARE(frames.size(), std::size_t{1});
        QVERIFY(dynamic_cast<CScatterView*>(frames.front()));
        QVERIFY(m_messages.isEmpty());
    }

    void scattergramCountsOnlyTheAreaSelection() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        CSelection box;
        // The box corners are inclusive: x 0..9 and y 0..4 give 10 x 5 = 50 pixels.
        box.Place(SelectionMode::Box, {0, 0}, {9, 4});
        f->activeView()->setSelection(box);
        CDoc* made = f->makeScattergram();
        QVERIFY(made);
        QCOMPARE(static_cast<CScatterDoc*>(made)->Statistics().total, 50.0);
    }

    void pcaDialogStartsFromTheImagesAndTheSharedType() {
        OutputOptions shared;
        shared.outputFormat = 17;
        // Four images give the component spin box the range 0..4, starting at 4.
        PCADialog dialog(4, &shared);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Principal Component Analysis"));
        QCOMPARE(dialog.numberBox()->value(), 4);
        QCOMPARE(dialog.numberBox()->minimum(), 0);
        QCOMPARE(dialog.numberBox()->maximum(), 4);
        // The shared output format 17 is shown as the 16-bit signed type.
        QCOMPARE(dialog.typeBox()->currentText(), QStringLiteral("16-bit signed integer"));
        QCOMPARE(dialog.typeBox()->count(), 7);
        QCOMPARE(dialog.typeBox()->itemText(0), QStringLiteral("Same as @1"));
        QVERIFY(dialog.covarianceButton()->isChecked());
        QVERIFY(dialog.reportsBox()->isChecked());
        QVERIFY(dialog.nameEdit()->text().isEmpty());
        dialog.numberBox()->setValue(2);
        dialog.nameEdit()->setText(QStringLiteral(" scene "));
        // Index 6 of the type box maps to output format 34, as the options below show.
        dialog.typeBox()->setCurrentIndex(6);
        dialog.correlationButton()->setChecked(true);
        dialog.reportsBox()->setChecked(false);
        const PCAOptions o = dialog.options();
        QCOMPARE(o.components, 2);
        QCOMPARE(o.baseName, std::string("scene"));
        QCOMPARE(o.outputFormat, 34);
        QVERIFY(o.correlation);
        QVERIFY(!o.reports);
        // The dialog writes the type back to the shared options only on accept.
        QCOMPARE(shared.outputFormat, 17); // not before OK
        dialog.accept();
        QCOMPARE(shared.outputFormat, 34);
    }

    void pcaMakesComponentImagesReportsAndTheScreeChart() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        PCAOptions options;
        options.components = 2;
        options.baseName = "scene";
        options.outputFormat = 34;
        const std::vector<CDoc*> made = f->makePCA(options);
        // Two component images come first, followed by the three matrix reports in order:
        // covariance, PCA and percent of variance.
        QCOMPARE(made.size(), std::size_t{5});
        QCOMPARE(made[0]->DisplayName(), std::string("scene pc1"));
        QCOMPARE(made[1]->DisplayName(), std::string("scene pc2"));
        QCOMPARE(static_cast<CImageDoc*>(made[0])->image().formatCode(), 34);
        auto* covariance = dynamic_cast<CTableDoc*>(made[2]);
        QVERIFY(covariance);
        QCOMPARE(covariance->table()->headers(),
                 (std::vector<std::string>{"Covariance", "b0.dat", "b1.dat", "b2.dat"}));
        QCOMPARE(dynamic_cast<CTableDoc*>(made[3])->table()->headers()[0], std::string("PCA"));
        QCOMPARE(dynamic_cast<CTableDoc*>(made[4])->table()->headers()[2], std::string("% of variance"));
        // Every result, image or table, gets exactly one window.
        for (CDoc* d : made) QCOMPARE(m_app->framesOf(*d).size(), std::size_t{1});
        // The scree chart shows beside the set, one bar per component.
        const std::vector<CScreeDialog*> screes = screeDialogs();
        QCOMPARE(screes.size(), std::size_t{1});
        CScreeDialog* scree = screes.front();
        QVERIFY(scree->isVisible());
        QCOMPARE(scree->chart()->text().count('\n'), 4);
        scree->close();
    }

    void pcaThroughTheMenuAsksTheDialogAndCancelMakesNothing() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        // Document count before the command, so a cancelled dialog can be shown to add none.
        const std::size_t before = m_app->documents().size();
        // The handler runs on the next modal dialog; rejecting it cancels the PCA.
        test::whenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QVERIFY(f->handleCommand(setcmd::kPCA));
        QCOMPARE(m_app->documents().size(), before);

        test::whenModal([](QWidget* w) {
            auto* d = dynamic_cast<PCADialog*>(w);
            QVERIFY(d);
            // Zero components with reports checked still runs the analysis.
            d->numberBox()->setValue(0);
            d->reportsBox()->setChecked(true);
            d->accept();
        });
        QVERIFY(f->handleCommand(setcmd::kPCA));
        // Number 0: only the matrix reports.
        QCOMPARE(docsOf<CTableDoc>(*m_app).size(), std::size_t{3});
        // The scree chart is shown even when no component images are made.
        QCOMPARE(screeDialogs().size(), std::size_t{1});
    }

    void transectStackNeedsALineAndStacksTheImages() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        // Without a line selection the stack is refused and the user gets exactly one message.
        QVERIFY(!f->makeTransectStack());
        QCOMPARE(m_messages.size(), 1);
        CSelection line;
        // The line runs along y = 3 from x = 2 to x = 20, both ends included.
        line.Place(SelectionMode::Line, {2, 3}, {20, 3});
        f->activeView()->setSelection(line);
        auto* made = static_cast<CImageDoc*>(f->makeTransectStack());
        QVERIFY(made);
        // Width 19 is the 19 pixels of the line, x = 2..20; height 3 is one row per image.
        QCOMPARE(made->image().width(), 19);
        QCOMPARE(made->image().height(), 3);
        // Row 2 is b2 along the line: 3 x + 9 from x = 2.
        QCOMPARE(made->image().GetValue(0, 2), 15.0);
        // Row 0 is b0 at the line's second pixel, (3, 3): 3 + 2 x 3 + 0 = 9.
        QCOMPARE(made->image().GetValue(1, 0), 3.0 + 6 + 0);
    }
};

QTEST_MAIN(SetAnalysisTest)
#include "set_analysis_test.moc"
