// Opening a file with wide values asks how to show them: the "Redisplay Image" dialog comes
// up before the window, Apply rebuilds the display and closes it; 8-bit files open without
// it; and during the open of several bands "A&ll" settles the further bands silently.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "display/ui/redisplay_dialog.h"
#include "display/ui/view_test_support.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tarnu;

namespace {

// Polls every 10 ms for a modal widget, for up to tries more attempts (200 by default, about 2 s),
// and runs act on the first one found; if none appears, act never runs, which the tests read as no
// dialog.
void onNextModal(std::function<void(QWidget*)> act, int tries = 200) {
    // The timer fires from the event loop, so it also runs inside the loop of a modal dialog while
    // the code that opened the dialog is still blocked in it.
    QTimer::singleShot(10, [act = std::move(act), tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (tries > 0) onNextModal(std::move(act), tries - 1);
            return;
        }
        act(w);
    });
}

// Gathers every display value row by row through GetRow, truncated to int, so two calls can be
// compared to tell whether the display was rebuilt.
std::vector<int> displayBytes(const CDIB& d) {
    std::vector<int> out;
    std::vector<double> row(static_cast<std::size_t>(d.width()));
    for (int y = 0; y < d.height(); ++y) {
        d.GetRow({0, y, d.width(), y + 1}, row, true);
        for (double v : row) out.push_back(static_cast<int>(v));
    }
    return out;
}

// Reads the single displayed value at (x, y) by asking GetRow for a one-pixel rectangle, with the
// same final flag as displayBytes.
int shown(const CDIB& d, int x, int y) {
    double v = 0;
    d.GetRow({x, y, x + 1, y + 1}, std::span<double>(&v, 1), true);
    return static_cast<int>(v);
}

} // namespace

class RedisplayOpenTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The app is created in init and reset in cleanup, so each test starts with a fresh main frame
    // and no open windows.
    std::unique_ptr<CApp> m_app;

    QString path(const char* name) const { return m_dir.filePath(name); }

private slots:
    void init() {
        // Settings are written to an INI file inside the temporary directory, so the tests never
        // read or change stored user settings.
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([](const QString& m) { qWarning("%s", qPrintable(m)); });
        // No questions set: the program's dialogs answer.
        m_app->start({}, {false, true});
        m_app->settings().openExtract = false;
        m_app->extractionDefaults().mode = 0; // no "Extract " dialog
        m_app->mainFrame().show();
        // redisplayDefaults() is global state; clearing it here and again in cleanup keeps the
        // bandMode of one test from reaching the next.
        redisplayDefaults() = {};
    }
    void cleanup() {
        m_app.reset();
        redisplayDefaults() = {};
    }

    void wideFileAsksBeforeItsWindowOpens() {
        // Ten columns of 1000 + 100x give the values 1000 to 1900, which the dialog must show as
        // its data range.
        auto wide = test::image16(10, 4, [](int x, int) { return 1000 + 100 * x; });
        QVERIFY(wide->OnSaveDocument(path("wide.dat").toStdString(), 3).ok());
        bool seen = false;
        int windowsWhileAsked = -1;
        onNextModal([&](QWidget* w) {
            auto* dialog = dynamic_cast<RedisplayDialog*>(w);
            seen = dialog != nullptr;
            // The frames are counted while the dialog is up, to prove that it comes before any
            // window; the test expects 0.
            windowsWhileAsked = static_cast<int>(m_app->mainFrame().allFrames().size());
            // Any other modal widget is rejected so the open cannot hang, and seen stays false,
            // which fails the test.
            if (!dialog) return static_cast<void>(qobject_cast<QDialog*>(w)->reject());
            QCOMPARE(dialog->dataMinEdit()->text(), QString("1000"));
            QCOMPARE(dialog->dataMaxEdit()->text(), QString("1900"));
            // Without a frame the button reads "Close" on a single image.
            QCOMPARE(dialog->closeButton()->text(), QString("Close"));
            dialog->typeList()->setCurrentIndex(0);
            dialog->displayMinEdit()->setText("1000");
            dialog->displayMaxEdit()->setText("1500");
            dialog->applyButton()->click(); // applies and closes
        });
        // The call returns only after the watcher has answered the dialog and the file has
        // finished opening.
        const auto opened = m_app->openDocumentFile(path("wide.dat"));
        QVERIFY(seen);
        QCOMPARE(windowsWhileAsked, 0);
        QCOMPARE(opened.size(), std::size_t(1));
        auto* doc = dynamic_cast<CImageDoc*>(opened[0]);
        QVERIFY(doc);
        QCOMPARE(doc->image().displayLower(), 1000.0);
        QCOMPARE(doc->image().displayUpper(), 1500.0);
        // Values from 1500 on are at the top of the display scale, 1000 at the bottom.
        QCOMPARE(shown(doc->image(), 0, 0), 0);
        // Column 5 holds 1500, exactly the upper bound, so it maps to 255, and column 9 holds
        // 1900, which is clipped to 255.
        QCOMPARE(shown(doc->image(), 5, 0), 255);
        QCOMPARE(shown(doc->image(), 9, 0), 255);
        // Exactly one frame exists for the document once the dialog has closed and the open is
        // done.
        QCOMPARE(m_app->mainFrame().framesOf(*doc).size(), std::size_t(1));
    }

    void eightBitFileOpensWithoutTheDialog() {
        auto narrow = test::image8(6, 3, [](int x, int) { return 10 * x; });
        QVERIFY(narrow->OnSaveDocument(path("narrow.dat").toStdString(), 3).ok());
        bool seen = false;
        // Only 20 attempts (about 200 ms) are made, since no dialog is expected; the 300 ms wait
        // below outlasts them all before seen is checked.
        onNextModal(
            [&seen](QWidget* w) {
                seen = true;
                qobject_cast<QDialog*>(w)->reject();
            },
            20);
        const auto opened = m_app->openDocumentFile(path("narrow.dat"));
        QCOMPARE(opened.size(), std::size_t(1));
        QTest::qWait(300);
        QVERIFY(!seen);
    }

    void allSettlesTheFurtherBands() {
        // first holds 0 to 700 and second holds 50 to 750 across 8 columns, and second's display
        // is saved so the test can later show it was rebuilt.
        auto first = test::image16(8, 2, [](int x, int) { return 100 * x; });
        auto second = test::image16(8, 2, [](int x, int) { return 50 + 100 * x; });
        const std::vector<int> untouched = displayBytes(second->image());
        // The first band of several: the button reads "A&ll" and stores the settings.
        redisplayDefaults().bandMode = 1;
        onNextModal([](QWidget* w) {
            auto* dialog = dynamic_cast<RedisplayDialog*>(w);
            if (!dialog) return static_cast<void>(qobject_cast<QDialog*>(w)->reject());
            QCOMPARE(dialog->closeButton()->text(), QString("A&ll"));
            dialog->typeList()->setCurrentIndex(0);
            dialog->displayMinEdit()->setText("0");
            dialog->displayMaxEdit()->setText("200");
            // Clicking the close button, labelled A&ll here, applies the settings and stores them
            // for the remaining bands.
            dialog->closeButton()->click();
        });
        QVERIFY(redisplayOpenedImage(*first));
        // bandMode moves from 1 to 2, the state in which later bands take the stored settings.
        QCOMPARE(redisplayDefaults().bandMode, 2);
        QCOMPARE(first->image().displayUpper(), 200.0);
        // The second band: no dialog, the same settings.
        bool asked = false;
        onNextModal(
            [&asked](QWidget* w) {
                asked = true;
                qobject_cast<QDialog*>(w)->reject();
            },
            20);
        // If a dialog did come up, its event loop would let the watcher run and set asked; without
        // one, the call returns before the timer has fired.
        QVERIFY(redisplayOpenedImage(*second));
        QVERIFY(!asked);
        QCOMPARE(second->image().displayLower(), 0.0);
        QCOMPARE(second->image().displayUpper(), 200.0);
        QVERIFY(displayBytes(second->image()) != untouched);
        // Column 2 of second holds 50 + 200 = 250, which is above the stored upper bound.
        QCOMPARE(shown(second->image(), 2, 0), 255); // 250 is above 200
        // An 8-bit image is never asked about.
        auto narrow = test::image8(4, 1, [](int x, int) { return x; });
        // redisplayOpenedImage returns false for an 8-bit image even while bandMode is 2.
        QVERIFY(!redisplayOpenedImage(*narrow));
    }
};

QTEST_MAIN(RedisplayOpenTest)
#include "redisplay_open_test.moc"
