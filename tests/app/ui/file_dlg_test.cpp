// The file dialog: the open type list and switches, and the save types with the name's
// extension following the type.
#include "app/ui/file_dlg.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

// Exercises CFileDlg in its two modes. Built from a SaveTypeList, it is a Save As dialog whose
// file name extension follows the chosen type. Built from a Settings, it is an open dialog whose
// type list, starting position and switches come from that Settings and are written back to it.
// Each test builds its own dialog, and only the temporary directory is shared between tests.
class FileDlgTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void saveTypeFollowsTheName() {
        // The name given ends in .tif, yet the dialog starts on position 2 and rewrites the name
        // to scene.dat.
        CFileDlg dlg(SaveTypeList(3), m_dir.filePath("scene.tif"));
        QCOMPARE(dlg.windowTitle(), QString("Save As"));
        QCOMPARE(dlg.typePosition(), 2); // "Tarnu .dat"
        QCOMPARE(dlg.fileNameText(), QString("scene.dat"));
        dlg.chooseType(0);
        QCOMPARE(dlg.typePosition(), 0);
        QCOMPARE(dlg.fileNameText(), QString("scene.bmp"));
        dlg.chooseType(4);
        QCOMPARE(dlg.fileNameText(), QString("scene.pcx"));
        dlg.chooseType(5); // "All Files (*.*)" leaves the name alone
        QCOMPARE(dlg.fileNameText(), QString("scene.pcx"));
        // There are six filters, at positions 0 to 5, and the last one is All Files.
        QCOMPARE(dlg.nameFilters().size(), 6);
    }

    void flatImagesStartOnNative() {
        const SaveTypeList flat(4);
        CFileDlg dlg(SaveTypeList(4), m_dir.filePath("raw.bin"));
        // The expected values come from SaveTypeList itself, so this checks only that the dialog
        // follows them, whatever they are.
        QCOMPARE(dlg.typePosition(), flat.initialPosition());
        QCOMPARE(dlg.fileNameText(), QString::fromStdString(flat.initialName("raw.bin")));
    }

    void nameWithoutExtensionGetsTheTypes() {
        CFileDlg dlg(SaveTypeList(1), m_dir.path());
        dlg.setDirectory(m_dir.path());
        dlg.chooseType(1);
        dlg.setFileNameText("plain");
        // Accepting a bare name adds the extension of type 1, which gives plain.gif.
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(QFileInfo(dlg.selectedFiles().value(0)).fileName(), QString("plain.gif"));
    }

    void openListAndSwitches() {
        Settings settings;
        settings.session.customFilter = "*.raw";
        settings.session.openTypePosition = 2;
        CFileDlg dlg(settings);
        const QStringList filters = dlg.nameFilters();
        QCOMPARE(filters.first(), QString("Custom (*.raw) (*.raw)"));
        QVERIFY(filters[2].startsWith("IMAGES (bmp,dat,gif,pcx,bin,hdf,tif,nc,n1) (*.bmp *.dat"));
        QCOMPARE(filters.last(), QString("All Files (*.*) (*)"));
        QCOMPARE(dlg.typePosition(), 2);
        QCOMPARE(dlg.fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dlg.extractBox()->isChecked());
        QCOMPARE(dlg.minimizeBox()->text(), QString("Mi&nimize"));

        // Cancel keeps the settings; OK stores the switches.
        dlg.extractBox()->setChecked(false);
        dlg.minimizeBox()->setChecked(false);
        // Rejecting first, then accepting, shows that the switches reach the settings only on
        // acceptance.
        dlg.done(QDialog::Rejected);
        QVERIFY(settings.openExtract);
        dlg.done(QDialog::Accepted);
        QVERIFY(!settings.openExtract);
        QVERIFY(!settings.openMinimize);
        QVERIFY(settings.openApply);
        QCOMPARE(settings.session.openTypePosition, 0); // a custom filter comes first
    }

    void typedWildcardBecomesTheCustomFilter() {
        Settings settings;
        CFileDlg dlg(settings);
        QVERIFY(!dlg.nameFilters().first().startsWith("Custom"));
        dlg.setFileNameText("*.xyz");
        // A wildcard typed as the name is taken as a filter, not a file: accepting stores it,
        // lists it first and selects it, and the dialog does not close as accepted.
        dlg.accept();
        QCOMPARE(settings.session.customFilter, std::string("*.xyz"));
        QCOMPARE(dlg.nameFilters().first(), QString("Custom (*.xyz) (*.xyz)"));
        QCOMPARE(dlg.typePosition(), 0);
        QVERIFY(dlg.result() != QDialog::Accepted);
    }
};

QTEST_MAIN(FileDlgTest)
#include "file_dlg_test.moc"
