// The dialogs that answer a reader's questions: fields, ranges and remembered defaults.
#include "app/ui/dialog_questions.h"
#include "app/ui/modal.h"
#include "platform/command.h"
#include "platform/open_questions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tarnu;

namespace {
// Builds a request for the whole image. X and y run from 0 to the size minus one, while bands
// count from 1 up to the number of bands, so a three-band image ends at band 3.
ExtractionRequest request(int w, int h, int bands = 1) {
    ExtractionRequest r;
    r.fileName = "/data/scene.bin";
    r.width = w;
    r.height = h;
    r.bands = bands;
    r.lastX = w - 1;
    r.lastY = h - 1;
    r.lastBand = bands;
    return r;
}
/// A window with a status bar, as the main frame is.
class StatusWindow final : public QWidget, public StatusPanes {
public:
    void setupPane(int, int, const QString&) override {}
    void setPaneText(int, const QString&) override {}
    // Keeps only the last message shown, which the warning test compares; the panes are ignored.
    void showMessage(const QString& text) override { message = text; }
    QString message;
};
} // namespace

class OpenQuestionsTest : public QObject {
    Q_OBJECT
private slots:
    void extractCaptionNamesFileAndSize() {
        // The caption gives the file name without its directory, then the size; with one band
        // there is no band field and no third size.
        ExtractDlg one(request(100, 50));
        QCOMPARE(one.windowTitle(), QString("Extract scene.bin 100 X 50"));
        QVERIFY(!one.field("firstZ"));
        ExtractDlg three(request(100, 50, 3));
        QCOMPARE(three.windowTitle(), QString("Extract scene.bin 100 X 50 X 3"));
        QCOMPARE(three.field("lastZ")->text(), QString("3"));
        // Averaging stays disabled because this request does not set canAverage.
        QVERIFY(!three.averageBox()->isEnabled());
    }

    void extractRangesAreChecked() {
        ExtractDlg dlg(request(100, 50));
        // validate gives no message when every field is in range; otherwise it gives the message
        // for the field that fails.
        QVERIFY(!dlg.validate());
        dlg.field("lastX")->setText("100");
        // The last column can go up to the width minus one, which is 99.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 0 and 99."));
        dlg.field("lastX")->setText("59");
        dlg.field("firstX")->setText("60");
        // The first column now bounds the last from below, and 59 is under 60.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 60 and 99."));
        dlg.field("firstX")->setText("10");
        dlg.field("stepY")->setText("0");
        // A step must run from 1 up to the height, which is 50.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 1 and 50."));
        dlg.field("stepY")->setText("x");
        // Text that is not a number fails as well.
        QVERIFY(dlg.validate());
        dlg.field("stepY")->setText("2");
        QVERIFY(!dlg.validate());
        const ExtractionRequest r = dlg.request();
        QCOMPARE(r.firstX, 10);
        QCOMPARE(r.lastX, 59);
        QCOMPARE(r.stepY, 2);
        QVERIFY(!r.average); // this reader cannot average
        // Without "&Extract" the whole image is read.
        dlg.extractBox()->setChecked(false);
        const ExtractionRequest whole = dlg.request();
        QCOMPARE(whole.firstX, 0);
        QCOMPARE(whole.lastX, 99);
        // The steps go back to 1 as well.
        QCOMPARE(whole.stepY, 1);
    }

    void averageOnlyWhenSampling() {
        ExtractionRequest req = request(100, 50);
        req.canAverage = true;
        ExtractDlg dlg(req);
        // Enabled because the request says the reader can average.
        QVERIFY(dlg.averageBox()->isEnabled());
        dlg.averageBox()->setChecked(true);
        // Checked but still off: with steps of 1 there is nothing to average.
        QVERIFY(!dlg.request().average);
        dlg.field("stepX")->setText("3");
        // A step of 3 in x samples the image, so the average is used.
        QVERIFY(dlg.request().average);
    }

    void useAsDefaultsAnswersLaterOpensSilently() {
        ExtractionDefaults defaults;
        // A mode of 1 makes the dialog show.
        defaults.mode = 1;
        FlatLayout flat;
        DialogQuestions q(defaults, flat, nullptr);
        // whenModal runs the lambda on the next modal window, answering it the way a user would.
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            dlg->findChild<QLineEdit*>("firstY")->setText("5");
            dlg->findChild<QLineEdit*>("lastY")->setText("20");
            dlg->findChild<QPushButton*>("useAsDefaults")->click();
        });
        ExtractionRequest req = request(100, 50);
        QVERIFY(q.chooseExtraction(req));
        QCOMPARE(req.firstY, 5);
        QCOMPARE(req.lastY, 20);
        // Saving as defaults turns the mode negative, and the dialog is no longer shown.
        QVERIFY(defaults.mode < 0);
        // No dialog this time: a modal window would block the test.
        ExtractionRequest again = request(100, 50);
        QVERIFY(q.chooseExtraction(again));
        QCOMPARE(again.firstY, 5);
        QCOMPARE(again.lastY, 20);
        // Another size reads the whole image.
        ExtractionRequest other = request(30, 30);
        QVERIFY(q.chooseExtraction(other));
        // The saved rows apply only to the size they were saved for; a 30 by 30 image ends at row
        // 29.
        QCOMPARE(other.lastY, 29);
    }

    void cancelEndsTheOpen() {
        ExtractionDefaults defaults;
        defaults.mode = 1;
        FlatLayout flat;
        DialogQuestions q(defaults, flat, nullptr);
        // Rejecting the dialog makes chooseExtraction return false, which ends the open.
        test::whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        ExtractionRequest req = request(10, 10);
        QVERIFY(!q.chooseExtraction(req));
    }

    void flatDialogDefaultsAndRanges() {
        // A 1000-byte file opened with the default layout.
        FlatFileDlg dlg("/data/raw.img", 1000, FlatLayout{});
        QCOMPARE(dlg.infoText(), QString("Attempting to open /data/raw.img as a Flat file."));
        QCOMPARE(dlg.field("header")->text(), QString("0"));
        QCOMPARE(dlg.field("width")->text(), QString("512"));
        QCOMPARE(dlg.field("height")->text(), QString("256"));
        QCOMPARE(dlg.formatBox()->currentText(), QString("8-bit unsigned"));
        QCOMPARE(dlg.interleaveBox()->currentText(), QString("BSQ"));
        // 1000 bytes hold one line of 512 pixels.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 1 and 1."));
        dlg.field("width")->setText("100");
        dlg.field("height")->setText("10");
        QVERIFY(!dlg.validate());
        dlg.formatBox()->setCurrentIndex(1); // 16-bit unsigned: 2 bytes a pixel
        // 1000 bytes over lines of 100 two-byte pixels leave room for 5 lines.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 1 and 5."));
        dlg.field("height")->setText("5");
        dlg.field("header")->setText("2000");
        // The header cannot be larger than the file.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 0 and 1000."));
        dlg.field("header")->setText("0");
        dlg.field("bands")->setText("2");
        dlg.field("lastBand")->setText("3");
        // The last band cannot pass the number of bands.
        QCOMPARE(*dlg.validate(), QString("Please enter an integer between 1 and 2."));
    }

    void flatUseAsDefaultsLastsEvenAfterCancel() {
        ExtractionDefaults defaults;
        FlatLayout flat;
        DialogQuestions q(defaults, flat, nullptr);
        // useAsDefaults writes the layout at once, before the dialog is rejected.
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            dlg->findChild<QLineEdit*>("width")->setText("10");
            dlg->findChild<QLineEdit*>("height")->setText("20");
            dlg->findChild<QPushButton*>("useAsDefaults")->click();
            dlg->reject();
        });
        FlatLayout answer;
        QVERIFY(!q.chooseFlatLayout("/data/raw.img", 4096, answer));
        // The shared layout keeps the saved size even though the open was cancelled.
        QCOMPARE(flat.width, 10);
        QCOMPARE(flat.height, 20);
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            // The next dialog starts from the saved width.
            QCOMPARE(dlg->findChild<QLineEdit*>("width")->text(), QString("10"));
            dlg->accept();
        });
        QVERIFY(q.chooseFlatLayout("/data/raw.img", 4096, answer));
        QCOMPARE(answer.width, 10);
        QCOMPARE(answer.height, 20);
        // The format code comes from the saved layout; only the width and height were changed.
        QCOMPARE(answer.formatCode, 8);
    }

    void warningsOfADamagedFileGoToTheStatusBar() {
        ExtractionDefaults defaults;
        FlatLayout flat;
        StatusWindow main;
        // Warnings go to the status bar of the main window passed here.
        DialogQuestions q(defaults, flat, &main);
        q.warning("/data/cut.gif", "The file is damaged: one.");
        // The message is prefixed with the file name without its directory.
        QCOMPARE(main.message, QString("cut.gif: The file is damaged: one."));
        q.warning("/data/cut.gif", "The file is damaged: two.");
        // A second warning for the same file is appended after two spaces.
        QCOMPARE(main.message, QString("cut.gif: The file is damaged: one.  The file is damaged: two."));
        // Another file, or the same file opened again, starts afresh.
        q.warning("/data/other.tif", "The file is damaged: three.");
        QCOMPARE(main.message, QString("other.tif: The file is damaged: three."));
        q.warning("/data/other.tif", "The file is damaged: three.");
        // Had it been appended, the text would name three twice.
        QCOMPARE(main.message, QString("other.tif: The file is damaged: three."));
        // Without a main window to show them in, warnings go nowhere.
        DialogQuestions alone(defaults, flat, nullptr);
        alone.warning("/data/cut.gif", "The file is damaged: one.");
    }
};

// Creates the application the dialogs need and runs every private slot as a test.
QTEST_MAIN(OpenQuestionsTest)
#include "open_questions_test.moc"
