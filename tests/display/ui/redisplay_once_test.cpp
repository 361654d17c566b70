// The "Redisplay Image" dialog while a file of several wide bands opens: it is asked once for
// the file (Apply answers for every band, Cancel leaves them all as read), and the stretch
// fields that the chosen stretch ignores are greyed.
#include "app/ui/modal.h"
#include "display/ui/redisplay_dialog.h"
#include "display/ui/view_test_support.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tarnu;

class RedisplayOnceTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<CImageDoc>> bands() {
        // Each band is a 6x4 wide image whose values are 100*b + x + y, so band 0 spans 0 to 8,
        // band 1 spans 100 to 108 and band 2 spans 200 to 208.
        std::vector<std::unique_ptr<CImageDoc>> out;
        for (int b = 0; b < 3; ++b) out.push_back(test::image16(6, 4, [b](int x, int y) { return 100 * b + x + y; }));
        return out;
    }

private slots:
    // redisplayDefaults() is shared by every test, so it is reset after each one; otherwise the
    // bandMode set here would carry into the next test.
    void cleanup() { redisplayDefaults() = RedisplayDefaults{}; }

    void cancelAsksNoMoreAboutTheFile() {
        auto docs = bands();
        // A middle band's revision is taken, so the test shows that Cancel left more than the
        // first band as read.
        const std::uint64_t before = docs[1]->Revision();
        // With bandMode 1, the first band of the file shows the dialog; the counter below shows
        // whether later bands ask again.
        redisplayDefaults().bandMode = 1;
        int asked = 0;
        // The handler answers whatever dialog the first redisplayOpenedImage call opens, and asked
        // counts every dialog across all three bands.
        test::whenModal([&asked](QWidget* w) {
            ++asked;
            auto* dialog = qobject_cast<RedisplayDialog*>(w);
            QVERIFY(dialog && dialog->cancelButton());
            dialog->cancelButton()->click();
        });
        // After Cancel, every band returns false, and asked staying at 1 proves the second and
        // third bands did not ask.
        for (auto& d : docs) QVERIFY(!redisplayOpenedImage(*d));
        QCOMPARE(asked, 1);
        QCOMPARE(docs[1]->Revision(), before);
    }

    void applyAnswersForEveryBand() {
        auto docs = bands();
        redisplayDefaults().bandMode = 1;
        int asked = 0;
        test::whenModal([&asked](QWidget* w) {
            ++asked;
            auto* dialog = qobject_cast<RedisplayDialog*>(w);
            QVERIFY(dialog);
            // Type 0 is one of the types whose display range fields are enabled, as the greying
            // test below checks for types under 2.
            dialog->typeList()->setCurrentIndex(0);
            dialog->displayMinEdit()->setText("0");
            dialog->displayMaxEdit()->setText("400");
            dialog->applyButton()->click();
        });
        for (auto& d : docs) QVERIFY(redisplayOpenedImage(*d));
        QCOMPARE(asked, 1);
        // Every band carries the upper bound of 400 typed once, though only the first band saw the
        // dialog.
        for (auto& d : docs) QCOMPARE(d->image().displayUpper(), 400.0);
    }

    void aFileOfOneBandHasCancelToo() {
        auto docs = bands();
        test::whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<RedisplayDialog*>(w);
            QVERIFY(dialog && dialog->cancelButton());
            dialog->cancelButton()->click();
        });
        QVERIFY(!redisplayOpenedImage(*docs[0]));
        // Cancel on a lone band leaves bandMode at its reset value of 0.
        QCOMPARE(redisplayDefaults().bandMode, 0);
    }

    void fieldsTheStretchIgnoresAreGreyed() {
        auto docs = bands();
        std::vector<RedisplayEntry> entries(1);
        entries[0].doc = docs[0].get();
        entries[0].name = "wide";
        // The dialog is built directly rather than through redisplayOpenedImage, so no modal
        // handler is needed to answer it.
        RedisplayDialog dialog(std::move(entries), Rect{}, true);
        QVERIFY(!dialog.cancelButton()); // opened from a window: Close is enough
        // Types 0 and 1 enable both display range fields; types 2 to 4 disable them.
        for (int type = 0; type < 5; ++type) {
            dialog.typeList()->setCurrentIndex(type);
            QCOMPARE(dialog.displayMinEdit()->isEnabled(), type < 2);
            QCOMPARE(dialog.displayMaxEdit()->isEnabled(), type < 2);
        }
    }
};

QTEST_MAIN(RedisplayOnceTest)
#include "redisplay_once_test.moc"
