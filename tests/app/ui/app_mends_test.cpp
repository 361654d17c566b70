// What a new user met in the workbench and what it does now: Close All and Exit that ask
// about every changed document before closing any, the Open dialog's first file type, the
// Minimize switch over every file of one Open, New's list, and the readout panes following
// the window just opened.
#include "app/ui/app.h"
#include "app/ui/file_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "charts/hist_doc.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

namespace {

/// Writes a native image whose pixel (x, y) is value(x, y).
void writeNative(const QString& path, int w, int h, const std::function<int(int, int)>& value) {
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(value(x, y));
    CImageDoc doc;
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

/// Writes a histogram of a small image.
bool writeHistogram(const QString& path) {
    CImageDoc image;
    if (!image.SetImage(CDIB::AllocateBlock(4, 4, 8), 3, {}, DataKind::Unsigned, nullptr)) return false;
    HistogramSource source;
    source.channels = {&image.image()};
    source.title = "small";
    CHistDoc hist;
    return hist.MakeFromImages(source).ok() && hist.OnSaveDocument(path.toStdString()).ok();
}

/// Answers every message box with the button of that role and counts them.
void answerAll(QMessageBox::StandardButton button, int* count) {
    test::whenModal([button, count](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        ++*count;
        box->button(button)->click();
    });
}

} // namespace

class AppMendsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    QStringList m_messages;

    QString path(const char* name) const { return m_dir.filePath(name); }
    CDoc* open(const char* name) {
        const auto docs = m_app->openDocumentFile(path(name));
        return docs.empty() ? nullptr : docs.front();
    }
    int windows() const { return static_cast<int>(m_app->mainFrame().allFrames().size()); }

private slots:
    void init() {
        m_messages.clear();
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        writeNative(path("a.dat"), 8, 6, [](int x, int y) { return x + 10 * y; });
        writeNative(path("b.dat"), 12, 4, [](int, int) { return 200; });
        writeNative(path("c.dat"), 5, 5, [](int x, int) { return x; });
    }
    void cleanup() { m_app.reset(); }

    void cancellingCloseAllLeavesEveryWindow_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("Close All") << int(cmd::kCloseAll);
        QTest::newRow("Exit") << int(cmd::kAppExit);
    }
    void cancellingCloseAllLeavesEveryWindow() {
        QFETCH(int, command);
        // The unchanged image comes first: it used to close before the question came.
        QVERIFY(open("a.dat"));
        CDoc* changed = open("b.dat");
        QVERIFY(changed);
        changed->SetModifiedFlag();
        QCOMPARE(windows(), 2);
        int asked = 0;
        answerAll(QMessageBox::Cancel, &asked);
        m_app->mainFrame().dispatch(command);
        QTRY_COMPARE(asked, 1);
        QCoreApplication::processEvents();
        QCOMPARE(windows(), 2);
        QCOMPARE(m_app->documents().size(), std::size_t(2));
        QVERIFY(m_app->mainFrame().isVisible());
    }

    void closeAllAsksAboutEveryChangedDocumentBeforeClosing() {
        CDoc* first = open("a.dat");
        CDoc* second = open("b.dat");
        QVERIFY(open("c.dat"));
        first->SetModifiedFlag();
        second->SetModifiedFlag();
        // No to the first, Cancel to the second: nothing closes, the first stays changed.
        int asked = 0;
        test::whenModal([&](QWidget* w) {
            ++asked;
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
            answerAll(QMessageBox::Cancel, &asked);
        });
        QVERIFY(!m_app->closeAll());
        QCOMPARE(asked, 2);
        QCOMPARE(windows(), 3);
        QVERIFY(first->IsModified());
        // Answered No twice: everything closes without another question.
        test::whenModal([&](QWidget* w) {
            ++asked;
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
            answerAll(QMessageBox::No, &asked);
        });
        QVERIFY(m_app->closeAll());
        QCOMPARE(asked, 4);
        QCOMPARE(windows(), 0);
    }

    void cancellingCloseAllExceptLeavesEveryWindow() {
        // Two histograms, the first unchanged, and an image active: Close All Except would
        // close the histograms; a Cancel about the second keeps the first too.
        QVERIFY(writeHistogram(path("h1.hst")));
        QVERIFY(writeHistogram(path("h2.hst")));
        QVERIFY(open("h1.hst"));
        CDoc* changed = open("h2.hst");
        QVERIFY(changed);
        changed->SetModifiedFlag();
        QVERIFY(open("a.dat"));
        int asked = 0;
        answerAll(QMessageBox::Cancel, &asked);
        QVERIFY(!m_app->closeAllExcept());
        QCOMPARE(asked, 1);
        QCOMPARE(windows(), 3);
        answerAll(QMessageBox::No, &asked);
        QVERIFY(m_app->closeAllExcept());
        QCOMPARE(windows(), 1);
    }

    void theOpenDialogStartsOnImageFiles() {
        CFileDlg dlg(m_app->settings());
        QVERIFY(dlg.selectedNameFilter().startsWith("IMAGES ("));
        // A type the user chose is remembered for the next time.
        dlg.selectNameFilter(dlg.nameFilters().first());
        dlg.done(QDialog::Accepted);
        CFileDlg again(m_app->settings());
        QVERIFY(again.selectedNameFilter().startsWith("SETS ("));
    }

    void minimizeAppliesToEveryImageOfOneOpen() {
        m_app->settings().openMinimize = true;
        m_app->openFiles({path("a.dat"), path("b.dat"), path("c.dat")});
        const auto frames = m_app->mainFrame().allFrames();
        QCOMPARE(frames.size(), std::size_t(3));
        int minimised = 0;
        for (DocSubWindow* f : frames) minimised += f->isMinimized() ? 1 : 0;
        QCOMPARE(minimised, 2); // all but the last, which is seen
        QVERIFY(!m_app->mainFrame().framesOf(*m_app->documents().back()).front()->isMinimized());
    }

    void chartFilesNeverOpenMinimised() {
        QVERIFY(writeHistogram(path("h.hst")));
        m_app->settings().openMinimize = true;
        m_app->openFiles({path("h.hst"), path("a.dat")});
        CDoc* chart = m_app->documents().front().get();
        QCOMPARE(chart->GetDocType(), DocType::Histogram);
        QVERIFY(!m_app->mainFrame().framesOf(*chart).front()->isMinimized());
    }

    void newOffersStretchesAndNoHistogramOfAPoint() {
        const auto none = m_app->newChoices();
        QVERIFY(std::find(none.begin(), none.end(), DocType::Stretch) != none.end());
        QVERIFY(std::find(none.begin(), none.end(), DocType::Palette) != none.end());
        QVERIFY(std::find(none.begin(), none.end(), DocType::Table) != none.end());
        CDoc* stretch = m_app->newDocument(DocType::Stretch);
        QVERIFY(stretch);
        QCOMPARE(stretch->GetDocType(), DocType::Stretch);
        // An image whose Box selection is only the cursor has no area: no histogram.
        QVERIFY(open("a.dat"));
        const auto point = m_app->newChoices();
        QVERIFY(std::find(point.begin(), point.end(), DocType::Histogram) == point.end());
    }

    void damagedFilesAreToldWhatIsWrongWithThem() {
        // A histogram file that is not one is not called an image file.
        QFile bad(path("bad.hst"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("garbage, not a histogram at all, not even close to one");
        bad.close();
        QVERIFY(!open("bad.hst"));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(path("bad.hst") + "\nThe file is not a valid histogram file."),
                 qPrintable(m_messages[0]));
        // A TIFF cut short says which strip is missing, without libtiff's scanline -1.
        QFile whole(QString(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs.tif");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path("cut.tif"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(3000));
        cut.close();
        m_app->openDocumentFile(path("cut.tif"));
        QVERIFY(m_messages.size() >= 2);
        QVERIFY2(m_messages.last().contains("cut.tif"), qPrintable(m_messages.last()));
        QVERIFY2(m_messages.last().contains("truncated or damaged"), qPrintable(m_messages.last()));
        QVERIFY2(!m_messages.last().contains("4294967295"), qPrintable(m_messages.last()));
    }

    void theReadoutFollowsTheWindowJustOpened() {
        QVERIFY(open("a.dat"));
        QCoreApplication::processEvents();
        QCOMPARE(m_app->mainFrame().paneLabel(5), QString("Pixel (X):"));
        QCOMPARE(m_app->mainFrame().paneText(7), QString("000"));
        // The next image's values show at once, not after a click into it.
        QVERIFY(open("b.dat"));
        QCoreApplication::processEvents();
        QCOMPARE(m_app->mainFrame().paneText(7), QString("200"));
        QVERIFY(m_app->newDocument(DocType::Image));
        QCoreApplication::processEvents();
        QCOMPARE(m_app->mainFrame().paneText(7), QString("000"));
    }
};

QTEST_MAIN(AppMendsTest)
#include "app_mends_test.moc"
