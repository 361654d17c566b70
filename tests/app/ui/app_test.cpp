// The application: files routed to their document type, opening and closing, the save
// prompts, Save and Save As, and the settings and recent files written at exit.
#include "app/ui/app.h"
#include "app/ui/dialog_questions.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "charts/stretch_doc.h"
#include "charts/ui/stretch_options_dialog.h"
#include "charts/ui/stretch_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

namespace {

/// Writes a small native image whose pixel (x, y) is x + 10 y.
void writeNative(const QString& path, int w = 8, int h = 6) {
    // The block is 8-bit, w by h, and row(y) gives that row's bytes indexed by x. With the default
    // 8 by 6 the largest value is 7 + 10 * 5 = 57, so every pixel fits in a byte and the tests can
    // read x back from row 0.
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(x + 10 * y);
    CImageDoc doc;
    // SetImage takes the block by move, so block must not be used after this line; the same 3 is
    // given to OnSaveDocument below. A failing QVERIFY here only returns from this helper, so the
    // calling test records the failure but goes on running.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

// Reads at most n bytes from the start of the file. A file that cannot be opened gives an empty
// array, so a comparison with an expected header fails instead of stopping the test.
QByteArray head(const QString& path, int n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(n);
}

/// Chooses the first entry of the next New dialog, which must be `first`.
void chooseInNewDialog(const QString& first) {
    // The handler runs later, when the caller dispatches New, so first is captured by value rather
    // than by reference to this function's argument.
    test::whenModal([first](QWidget* w) {
        auto* dlg = qobject_cast<QDialog*>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QString("New"));
        auto* list = dlg->findChild<QListWidget*>();
        QVERIFY(list && list->count() > 0);
        QCOMPARE(list->item(0)->text(), first);
        // Row 0 must be current before accept, because the chosen type is whatever row is current
        // when the dialog is accepted.
        list->setCurrentRow(0);
        dlg->accept();
    });
}

/// Answers the next message box with the button of that role.
void answer(QMessageBox::StandardButton button, QString* text = nullptr) {
    // text may be null. When it is given, the box's question is stored before the click, so the
    // caller can compare it after the prompting call returns; the caller's QString must outlive
    // the box.
    test::whenModal([button, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        if (text) *text = box->text();
        box->button(button)->click();
    });
}

} // namespace

// init builds a fresh CApp for each test and cleanup destroys it, so every test starts with no
// documents or windows. m_dir lives as long as the test object, so settings.ini and the data files
// written by one test are still there for the next.
class AppTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // Every message the app would otherwise show is appended here through the sink, so the tests
    // count and read the messages instead of answering boxes.
    QStringList m_messages;

    QString path(const char* name) const { return m_dir.filePath(name); }
    // The settings store is an INI file in the temporary directory. A second makeApp in the same
    // test therefore reads back what the first app wrote at exit.
    void makeApp() {
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        // The sink captures this; cleanup resets m_app, so the sink never outlives m_messages.
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>()); // whole images, no dialogs
        m_app->start({}, {false, true});
    }

private slots:
    void init() {
        m_messages.clear();
        makeApp();
    }
    // Destroying the app here closes its documents and windows between tests without any prompt
    // being answered.
    void cleanup() { m_app.reset(); }

    void stretchFilesOpenInAStretchWindowAndSave() {
        CStretchDoc source;
        // A new stretch table with one added knot at (80, 20) is saved straight to curve.str, so
        // the app's open can be checked against the table it came from.
        source.MakeFrom(nullptr, true, "scene: block");
        QVERIFY(source.AddKnotAt(80, 20) >= 0);
        QVERIFY(source.OnSaveDocument(path("curve.str").toStdString()).ok());
        const auto docs = m_app->openDocumentFile(path("curve.str"));
        QCOMPARE(docs.size(), std::size_t(1));
        auto* stretch = dynamic_cast<CStretchDoc*>(docs[0]);
        QVERIFY(stretch);
        QCOMPARE(stretch->table(), source.table());
        QCOMPARE(stretch->GetDocType(), DocType::Stretch);
        const auto frames = m_app->mainFrame().framesOf(*stretch);
        QCOMPARE(frames.size(), std::size_t(1));
        QVERIFY(dynamic_cast<CStretchView*>(frames[0]->widget()));
        // Knot 1 is moved to (80, 90). After the save and reload below, map[80] reads 90, which
        // shows that the written table holds the moved knot.
        QVERIFY(stretch->MoveKnot(1, 80, 90));
        QVERIFY(m_app->saveDocumentTo(*stretch, path("again.str"), 0));
        CStretchDoc back;
        QVERIFY(back.OnOpenDocument(path("again.str").toStdString()).ok());
        QCOMPARE(back.table(), stretch->table());
        QCOMPARE(back.table().map[80], std::uint8_t{90});
        // Saving to a new name through saveDocumentTo clears the modified flag set by MoveKnot.
        QVERIFY(!stretch->IsModified());
    }

    void missingFilesAndNonFilesAreToldApart() {
        QVERIFY(m_app->openDocumentFile(path("gone.dat")).empty());
        // A directory with a data-file name tests the path that exists but is not a regular file.
        QVERIFY(QDir(m_dir.path()).mkdir("folder.dat"));
        QVERIFY(m_app->openDocumentFile(path("folder.dat")).empty());
        // Exactly one message for each failed open; the two endings tell a missing path apart from
        // a directory.
        QCOMPARE(m_messages.size(), 2);
        QVERIFY(m_messages[0].endsWith("The file cannot be found."));
        QVERIFY(m_messages[1].endsWith("This is not a regular file and cannot be opened."));
        QVERIFY(m_app->documents().empty());
    }

    void filesGoToTheirDocumentType() {
        // A palette file goes to the palette reader, which refuses any length but its two.
        QFile pal(path("colours.pal"));
        QVERIFY(pal.open(QIODevice::WriteOnly));
        pal.write(QByteArray(64, 'x'));
        pal.close();
        // Nothing opens from the 64-byte file. The message names the file and the length, and it
        // lacks the version text, so the refusal comes from the palette reader's own length check.
        QVERIFY(m_app->openDocumentFile(path("colours.pal")).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].contains("colours.pal"));
        QVERIFY(m_messages[0].contains("1024 bytes"));
        QVERIFY(!m_messages[0].contains("cannot be opened in this version"));
        QVERIFY(m_app->documents().empty());

        // A histogram file goes to the histogram reader, which refuses bytes that are none.
        QFile hst(path("chart.hst"));
        QVERIFY(hst.open(QIODevice::WriteOnly));
        hst.write(QByteArray(64, 'x'));
        hst.close();
        QVERIFY(m_app->openDocumentFile(path("chart.hst")).empty());
        QCOMPARE(m_messages.size(), 2);
        QVERIFY(m_messages[1].contains("chart.hst"));
        QVERIFY(!m_messages[1].contains("cannot be opened in this version"));
        QVERIFY(m_app->documents().empty());
        // Clearing here means nothing from the refused files can be confused with what the image
        // open reports.
        m_messages.clear();

        // Any other extension is an image; its reader is chosen by content.
        writeNative(path("odd.xyz"));
        const auto docs = m_app->openDocumentFile(path("odd.xyz"));
        QCOMPARE(docs.size(), std::size_t(1));
        auto* image = dynamic_cast<CImageDoc*>(docs[0]);
        QVERIFY(image);
        QCOMPARE(image->image().width(), 8);
        QCOMPARE(m_app->mainFrame().framesOf(*image).size(), std::size_t(1));
        // Opening it again brings the same document forward.
        QCOMPARE(m_app->openDocumentFile(path("odd.xyz")), docs);
        QCOMPARE(m_app->documents().size(), std::size_t(1));
    }

    void missingAndUnreadableFilesAreReported() {
        QVERIFY(m_app->openDocumentFile(path("none.dat")).empty());
        QCOMPARE(m_messages.size(), 1);
        // A file holding only the two bytes "BM" is too short to read. It is reported with one
        // more message, just as the missing file was, and adds no document.
        QFile tiny(path("tiny.dat"));
        QVERIFY(tiny.open(QIODevice::WriteOnly));
        tiny.write("BM");
        tiny.close();
        QVERIFY(m_app->openDocumentFile(path("tiny.dat")).empty());
        QCOMPARE(m_messages.size(), 2);
        QVERIFY(m_app->documents().empty());
    }

    void openAndCloseWithPrompts() {
        writeNative(path("a.dat"));
        CDoc* doc = m_app->openDocumentFile(path("a.dat")).at(0);
        QCOMPARE(m_app->mainFrame().activeDocument(), doc);
        // An unmodified document disables Save but still allows Save As.
        QVERIFY(!m_app->mainFrame().commandState(cmd::kFileSave).enabled);
        QVERIFY(m_app->mainFrame().commandState(cmd::kFileSaveAs).enabled);
        QVERIFY(m_app->closeDocument(*doc)); // unmodified: no prompt
        QVERIFY(m_app->documents().empty());
        QVERIFY(m_app->mainFrame().allFrames().empty());

        doc = m_app->openDocumentFile(path("a.dat")).at(0);
        doc->SetModifiedFlag();
        QVERIFY(m_app->mainFrame().commandState(cmd::kFileSave).enabled);
        QString asked;
        // The answer must be armed before closeDocument, because the box is modal and runs inside
        // that call. Cancel makes closeDocument return false and keeps the document open.
        answer(QMessageBox::Cancel, &asked);
        QVERIFY(!m_app->closeDocument(*doc));
        QCOMPARE(asked, QString("Save changes to a.dat?"));
        QCOMPARE(m_app->documents().size(), std::size_t(1));

        // No closes the modified document without writing it.
        answer(QMessageBox::No);
        QVERIFY(m_app->closeDocument(*doc));
        QVERIFY(m_app->documents().empty());
    }

    void yesSavesBeforeClosing() {
        writeNative(path("b.dat"));
        auto* doc = dynamic_cast<CImageDoc*>(m_app->openDocumentFile(path("b.dat")).at(0));
        // Reflect marks the document modified, so closeAll below asks once, and the armed Yes
        // writes b.dat before the close.
        QVERIFY(doc->Reflect(1));
        QVERIFY(doc->IsModified());
        answer(QMessageBox::Yes);
        QVERIFY(m_app->closeAll());
        QVERIFY(m_app->documents().empty());
        // The reflected image was written: the first pixel is now the last of its row.
        CDoc* again = m_app->openDocumentFile(path("b.dat")).at(0);
        const CDIB& dib = dynamic_cast<CImageDoc*>(again)->image();
        // Row 0 held 0..7 from writeNative. After the reflection, pixel 0 takes the old value of
        // pixel 7, so reading 7 here proves the file was rewritten.
        QCOMPARE(std::to_integer<int>(dib.display().row(0)[0]), 7);
    }

    void userClosingTheWindowPrompts() {
        writeNative(path("c.dat"));
        CDoc* doc = m_app->openDocumentFile(path("c.dat")).at(0);
        doc->SetModifiedFlag();
        DocSubWindow* frame = m_app->mainFrame().framesOf(*doc).at(0);
        answer(QMessageBox::Cancel);
        // Closing the subwindow goes through the same save prompt. qWait lets any queued close
        // handling run before checking that Cancel kept the document.
        frame->close();
        QTest::qWait(50);
        QCOMPARE(m_app->documents().size(), std::size_t(1));
        answer(QMessageBox::No);
        frame->close();
        // QTRY_VERIFY polls, because the document is removed only after the close events have been
        // handled.
        QTRY_VERIFY(m_app->documents().empty());
        QVERIFY(m_app->mainFrame().allFrames().empty());
    }

    void saveAsTypeChoosesTheWriter() {
        writeNative(path("d.dat"));
        auto* doc = dynamic_cast<CImageDoc*>(m_app->openDocumentFile(path("d.dat")).at(0));
        // The third argument picks the writer: 0 gives a file starting "BM". Afterwards the
        // document's format, display name and first recent file all follow the new path.
        QVERIFY(m_app->saveDocumentTo(*doc, path("d.bmp"), 0));
        QCOMPARE(head(path("d.bmp"), 2), QByteArray("BM"));
        QCOMPARE(doc->fileFormat(), 1);
        QCOMPARE(QString::fromStdString(doc->DisplayName()), QString("d.bmp"));
        QCOMPARE(m_app->recentFiles().first(), QFileInfo(path("d.bmp")).absoluteFilePath());
        QVERIFY(m_app->saveDocumentTo(*doc, path("d.pcx"), 4));
        // Writer 4 is checked only by the first byte of the file it wrote.
        QCOMPARE(std::to_integer<int>(std::byte(head(path("d.pcx"), 1)[0])), 0x0A);
    }

    void readOnlyFileRunsSaveAs() {
        writeNative(path("ro.dat"));
        auto* doc = dynamic_cast<CImageDoc*>(m_app->openDocumentFile(path("ro.dat")).at(0));
        QVERIFY(doc->Reflect(2));
        // With write permission removed, saveDocument opens the Save As dialog instead of writing.
        // The dialog offers the same name, and rejecting it makes saveDocument return false.
        QFile::setPermissions(path("ro.dat"), QFile::ReadOwner | QFile::ReadUser);
        const QByteArray before = head(path("ro.dat"), 4096);
        QString title, name;
        test::whenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            title = dlg->windowTitle();
            name = QFileInfo(dlg->selectedFiles().value(0)).fileName();
            dlg->reject();
        });
        QVERIFY(!m_app->saveDocument(*doc));
        QCOMPARE(title, QString("Save As"));
        QCOMPARE(name, QString("ro.dat"));
        // The first 4096 bytes match those read before the save attempt, so nothing was written to
        // the read-only file.
        QCOMPARE(head(path("ro.dat"), 4096), before);
        // Restores the owner's write permission so that later tests can rewrite files in the
        // directory.
        QFile::setPermissions(path("ro.dat"), QFile::ReadOwner | QFile::WriteOwner);
    }

    void imagesOfFormatsThatAreNotWrittenGoThroughSaveAs() {
        // Flat binary, TIFF, HDF and ENVISAT images would otherwise be replaced by a native file
        // under their old name.
        for (const FileFormat format : {FileFormat::Flat, FileFormat::Tiff, FileFormat::Hdf, FileFormat::Envisat}) {
            // Each pass rewrites f.dat and ends with closeAll, so every format is tried on a
            // freshly opened document.
            writeNative(path("f.dat"));
            const QByteArray before = head(path("f.dat"), 4096);
            auto* doc = dynamic_cast<CImageDoc*>(m_app->openDocumentFile(path("f.dat")).at(0));
            doc->setFileFormat(static_cast<int>(format)); // as if read from that format
            doc->SetModifiedFlag();
            QString title, name;
            test::whenModal([&](QWidget* w) {
                auto* dlg = qobject_cast<QFileDialog*>(w);
                QVERIFY(dlg);
                title = dlg->windowTitle();
                name = QFileInfo(dlg->selectedFiles().value(0)).fileName();
                dlg->reject();
            });
            QVERIFY(!m_app->saveDocument(*doc));
            QCOMPARE(title, QString("Save As"));
            QCOMPARE(name, QString("f.dat")); // offered as native
            QCOMPARE(head(path("f.dat"), 4096), before);
            // Clearing the flag lets closeAll close without a prompt, since no answer is armed for
            // it.
            doc->SetModifiedFlag(false);
            QVERIFY(m_app->closeAll());
        }
    }

    void savingNullsWhereTheyCannotBeKeptSaysSo() {
        writeNative(path("n.dat"));
        auto* doc = dynamic_cast<CImageDoc*>(m_app->openDocumentFile(path("n.dat")).at(0));
        // One pixel is marked null. The native writer (index 2) keeps it silently, while the
        // bitmap writer (index 0) still writes the file but adds one message about the lost null
        // value.
        doc->image().setNull(0, 0);
        QVERIFY(m_app->saveDocumentTo(*doc, path("n2.dat"), 2)); // native
        QVERIFY(m_messages.isEmpty());                           // the native format keeps it
        QVERIFY(m_app->saveDocumentTo(*doc, path("n.bmp"), 0));
        QCOMPARE(head(path("n.bmp"), 2), QByteArray("BM")); // written all the same
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].contains("null value"));
    }

    void stretchOptionsGoToTheSettingsAndTheAutomaticStretches() {
        // stretchOptions is global state outside the app, so it is saved here and restored at the
        // end for the tests that follow.
        const StretchOptions before = stretchOptions();
        // answerWith arms a handler for the next options dialog. It types the levels, unchecks the
        // output box, then accepts or rejects.
        auto answerWith = [](const char* levels, bool accept) {
            test::whenModal([levels, accept](QWidget* w) {
                auto* dlg = dynamic_cast<StretchOptionsDialog*>(w);
                QVERIFY(dlg);
                dlg->levelsEdit()->setText(levels);
                dlg->outputBox()->setChecked(false);
                if (accept) dlg->accept();
                else dlg->reject();
            });
        };
        answerWith("16", true);
        // dispatch returns true because the command is handled; it does so also after a cancel, as
        // the second dispatch shows.
        QVERIFY(m_app->mainFrame().dispatch(cmd::kStretchOptions));
        QCOMPARE(m_app->settings().levels, 16);
        QVERIFY(!m_app->settings().applyStretchToNew);
        // After an accept, the global options match those derived from the app's settings.
        QCOMPARE(stretchOptions(), m_app->settings().stretch());
        // Cancel keeps what was there.
        m_app->settings().applyStretchToNew = true;
        answerWith("8", false);
        QVERIFY(m_app->mainFrame().dispatch(cmd::kStretchOptions));
        QCOMPARE(m_app->settings().levels, 16);
        QVERIFY(m_app->settings().applyStretchToNew);
        QCOMPARE(stretchOptions().levels, 16);
        setStretchOptions(before);
    }

    void newMakesAnUntitledImage() {
        // With no window open New offers the types it can make; Image comes first.
        chooseInNewDialog("Image");
        QVERIFY(m_app->mainFrame().dispatch(cmd::kFileNew));
        QCOMPARE(m_app->documents().size(), std::size_t(1));
        // Untitled images are numbered with two digits from 01. A new empty image also disables
        // Save As.
        QCOMPARE(QString::fromStdString(m_app->documents()[0]->DisplayName()), QString("Image01"));
        QVERIFY(!m_app->mainFrame().commandState(cmd::kFileSaveAs).enabled); // empty
        chooseInNewDialog("Image");
        // A second New with Image01 still open still lists Image first and is named Image02.
        m_app->mainFrame().dispatch(cmd::kFileNew);
        QCOMPARE(QString::fromStdString(m_app->documents()[1]->DisplayName()), QString("Image02"));
    }

    void commandsRouteThroughTheChain() {
        // Commands of other subsystems appear only once registered; nobody handling them disables them.
        static constexpr CommandInfo kExtra[] = {{41000, "&Extra", "An extra command"}};
        m_app->mainFrame().registerCommands(kExtra, "&Image");
        m_app->mainFrame().updateCommands();
        QVERIFY(m_app->mainFrame().action(41000));
        QVERIFY(!m_app->mainFrame().action(41000)->isEnabled());
        QVERIFY(!m_app->mainFrame().dispatch(41000));
        QVERIFY(m_app->mainFrame().action(cmd::kFileOpen)->isEnabled());
        // Built-in commands keep their shortcut and menu text after another subsystem registers
        // commands.
        QCOMPARE(m_app->mainFrame().action(cmd::kFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(m_app->mainFrame().action(cmd::kFileOpen)->text(), QString("&Open..."));
    }

    void exitWritesSettingsAndRecentFiles() {
        writeNative(path("e.dat"));
        QVERIFY(!m_app->openDocumentFile(path("e.dat")).empty());
        m_app->settings().levels = 17;
        // exit returns true without a prompt, because the open document is unmodified; it writes
        // the settings and recent files.
        QVERIFY(m_app->exit());
        m_app.reset();
        // The new app reads the same settings.ini, so the levels and the recent file come back
        // from disk.
        makeApp();
        QCOMPARE(m_app->settings().levels, 17);
        QCOMPARE(m_app->recentFiles().value(0), QFileInfo(path("e.dat")).absoluteFilePath());
        QVERIFY(m_app->mainFrame().action(cmd::kRecentFile1)->isVisible());
        // Only the first recent-file action is visible, so the list holds e.dat alone; dispatching
        // that action reopens the file as one document.
        QVERIFY(!m_app->mainFrame().action(cmd::kRecentFile1 + 1)->isVisible());
        QVERIFY(m_app->mainFrame().dispatch(cmd::kRecentFile1));
        QCOMPARE(m_app->documents().size(), std::size_t(1));
    }

    void aDamagedFileOpensAndTheStatusBarSaysWhatIsMissing() {
        ExtractionDefaults extraction; // mode 0: whole images, no dialog
        FlatLayout flat;
        // DialogQuestions is given references to the local extraction and flat values, which is
        // why the app is reset before they go out of scope.
        m_app->setQuestions(std::make_unique<DialogQuestions>(extraction, flat, &m_app->mainFrame()));
        QFile whole(QString(TARNU_TEST_DATA_DIR) + "/gif/hopper.gif");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path("cut.gif"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Only the first 7652 bytes of the test GIF are copied, which gives a truncated file.
        cut.write(whole.read(7652));
        cut.close();
        QCOMPARE(m_app->openDocumentFile(path("cut.gif")).size(), std::size_t(1));
        // The damaged file still opens. Its damage is told in the status bar rather than through
        // the message sink.
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_app->mainFrame().statusBar()->currentMessage(),
                 QString("cut.gif: The file is damaged: the data of the image ends after 57 of its 128 rows; the rest "
                         "are left at colour 0."));
        m_app.reset(); // before the answers it refers to
    }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
