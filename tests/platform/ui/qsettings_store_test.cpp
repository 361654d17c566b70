// The settings kept by QSettings: every key round trip, hand-edited files, and binary placement.
#include "platform/qsettings_store.h"

#include "app/settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

// Each slot works on INI files in a temporary folder that lives as long as the test object, so
// every slot can write its own file by name without touching the user's settings.
class QSettingsStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString file(const char* name) const { return m_dir.filePath(name); }
    // Wraps a QSettings in INI format at the given path and hands it to the store through a
    // unique_ptr, so the store owns it.
    static std::unique_ptr<QSettingsStore> open(const QString& path) {
        return std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path, QSettings::IniFormat));
    }

private slots:
    // Every field gets a value other than its default, so a key that is not written or not read
    // shows up as a mismatch; filterCopyStretch and openApply are left untouched and are expected
    // back as true.
    void everyKeySurvivesARoundTrip() {
        Settings s;
        WindowPlacement place;
        place.normal = {10, 20, 810, 620};
        place.showCommand = 3;
        s.place = place;
        s.showState = 3;
        s.autoLinearLower = 2;
        s.autoLinearUpper = 98;
        s.gaussianLower = -2.5;
        s.gaussianUpper = 2.0;
        s.levels = 64;
        s.applyStretchToNew = false;
        s.filterNewWindow = false;
        s.filterCopyPalette = false;
        s.openExtract = false;
        s.openMinimize = false;
        // The comma and the space matter: an unquoted comma-separated value can come back from an
        // INI file as a list, so this text has to arrive whole.
        s.workingDir = "/tmp/some dir, with comma";
        s.decimalDegrees = true;
        {
            auto store = open(file("round.ini"));
            s.Save(*store);
            store->sync();
        }
        Settings back;
        back.Load(*open(file("round.ini")));
        QVERIFY(back.place.has_value());
        QVERIFY(*back.place == place);
        QCOMPARE(back.showState, 3);
        QCOMPARE(back.autoLinearLower, 2);
        QCOMPARE(back.autoLinearUpper, 98);
        QCOMPARE(back.gaussianLower, -2.5);
        QCOMPARE(back.gaussianUpper, 2.0);
        QCOMPARE(back.levels, 64);
        QCOMPARE(back.applyStretchToNew, false);
        QCOMPARE(back.filterNewWindow, false);
        QCOMPARE(back.filterCopyStretch, true);
        QCOMPARE(back.filterCopyPalette, false);
        QCOMPARE(back.openExtract, false);
        QCOMPARE(back.openApply, true);
        QCOMPARE(back.openMinimize, false);
        QCOMPARE(back.workingDir, std::string("/tmp/some dir, with comma"));
        QCOMPARE(back.decimalDegrees, true);
    }

    void handEditedValuesAreReadAndValidated() {
        // Unquoted pairs come back from a settings file as lists; numbers as text.
        QFile f(file("hand.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Output=0 and Extract=0 turn those two switches off, Levels=300 is expected back as 256,
        // and State=abc is not a number, so the default stays.
        f.write("[Stretch]\nAutoLinear=10,50\nGaussian=-1.5,1.5\nLevels=300\nOutput=0\n"
                "[Window]\nState=abc\n[FileOpen]\nExtract=0\n");
        f.close();
        Settings s;
        s.Load(*open(file("hand.ini")));
        QCOMPARE(s.autoLinearLower, 10);
        QCOMPARE(s.autoLinearUpper, 50);
        QCOMPARE(s.gaussianLower, -1.5);
        QCOMPARE(s.gaussianUpper, 1.5);
        QCOMPARE(s.levels, 256);
        QCOMPARE(s.applyStretchToNew, false);
        QCOMPARE(s.showState, 5); // not a number: the default stays
        QCOMPARE(s.openExtract, false);
    }

    void reversedAutoLinearKeepsTheDefault() {
        QFile f(file("bad.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Quoted, "10,5" is one piece of text rather than a list; its lower bound is above its
        // upper, so the pair is rejected and 5 and 95 stay, while Levels=1 is expected back as 2.
        f.write("[Stretch]\nAutoLinear=\"10,5\"\nLevels=1\n");
        f.close();
        Settings s;
        s.Load(*open(file("bad.ini")));
        QCOMPARE(s.autoLinearLower, 5);
        QCOMPARE(s.autoLinearUpper, 95);
        QCOMPARE(s.levels, 2);
    }

    // Binary and text values must not read as each other: getText on the binary key and getBinary
    // on the text key both give nothing, as does getInt on a key that is absent.
    void binaryIsNotText() {
        auto store = open(file("bin.ini"));
        // Bytes that a text format could mangle: zero, 0xFF, a comma and the value 10, which is a
        // line feed.
        const std::byte bytes[] = {std::byte{0}, std::byte{0xFF}, std::byte{','}, std::byte{10}};
        store->setBinary("Window", "Place", bytes);
        store->setText("Window", "Name", "x");
        QVERIFY(!store->getText("Window", "Place"));
        const auto back = store->getBinary("Window", "Place");
        QVERIFY(back && back->size() == 4 && (*back)[1] == std::byte{0xFF} && (*back)[2] == std::byte{','});
        QVERIFY(!store->getBinary("Window", "Name"));
        QVERIFY(!store->getInt("Window", "Missing"));
    }
};

QTEST_MAIN(QSettingsStoreTest)
#include "qsettings_store_test.moc"
