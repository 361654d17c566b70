// Image windows as a new user met them: the first click on a window that is not active only
// activates it; Paste Special names every format with what it pastes, and takes device
// independent bitmaps and the PNG and JPEG pictures of other programs; a true-colour picture
// pasted into an empty window hides the colour bar; the readout panes go with the last window.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_dialogs.h"
#include "display/ui/view_mime.h"
#include "display/ui/view_test_support.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnu;

namespace {

// Writes the image into an in-memory byte array in the named encoder format ("BMP", "PNG" or
// "JPEG" here), giving the raw bytes a clipboard format carries; if QImage::save fails, the array
// is returned empty.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Each test gets a fresh CApp from init, with its settings in an ini file inside the temporary
// directory, and loses it in cleanup after the clipboard has been cleared.
class FrameMendsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;

    CMainFrame& main() { return m_app->mainFrame(); }
    // Hands the document to the main frame, activates the first sub-window shown for it and
    // returns the image frame inside it; the result is null when that sub-window's widget is not a
    // CImageFrame.
    CImageFrame* show(std::unique_ptr<CImageDoc> doc) {
        CDoc* d = main().adoptDocument(std::move(doc));
        const auto frames = main().framesOf(*d);
        main().mdiArea()->setActiveSubWindow(frames.front());
        return dynamic_cast<CImageFrame*>(frames.front()->widget());
    }
    // Null both when no sub-window is active and when the active one holds something other than an
    // image frame.
    CImageFrame* activeImageFrame() {
        DocSubWindow* f = main().activeFrame();
        return f ? dynamic_cast<CImageFrame*>(f->widget()) : nullptr;
    }

private slots:
    void init() {
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        // Messages are dropped, so a failing paste or open reports nothing to the test.
        m_app->setMessageSink([](const QString&) {});
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        main().resize(1000, 700);
        // The clicks and focus checks below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() {
        // The clipboard took ownership of the QMimeData set by a test; clearing it keeps one
        // test's data from enabling Paste in the next.
        QApplication::clipboard()->clear();
        m_app.reset();
    }

    void theFirstClickOnAnInactiveViewOnlyActivatesIt() {
        CImageFrame* first = show(test::image8(60, 40, [](int x, int) { return x; }));
        CImageFrame* second = show(test::image8(60, 40, [](int, int y) { return y; }));
        QVERIFY(first && second);
        // The second window starts focused, so the click below lands on a view that is not active.
        second->activeView()->setFocus();
        QTRY_VERIFY(second->activeView()->hasFocus());
        CImageView* view = first->activeView();
        const PixelPoint before = view->cursor();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(activeImageFrame(), first);
        // The activating click must leave the cursor where it was and the selection a single
        // point.
        QCOMPARE(view->cursor(), before);
        QVERIFY(view->selection().pointLike());
        // The next click is an ordinary one: the cursor goes there.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
        QVERIFY(view->cursor() != before);
    }

    void pasteSpecialListsTheBitmapAndSaysWhatEachPastes() {
        CImageFrame* frame = show(test::image8(8, 8, [](int x, int) { return x; }));
        // Ownership passes to the clipboard in setMimeData, so there is no delete.
        auto* data = new QMimeData;
        QImage grey(5, 3, QImage::Format_RGB32);
        grey.fill(qRgb(70, 70, 70));
        // Only the bitmap format is offered: a 5 x 3 grey picture, so the pasted image can be told
        // apart from the 8 x 8 one by its width.
        data->setData(QLatin1String(mime::kBitmap), encoded(grey, "BMP"));
        QApplication::clipboard()->setMimeData(data);
        // Paste needs an empty window for a bitmap; Paste Special offers it as a new image.
        QVERIFY(!frame->canPaste(QApplication::clipboard()->mimeData()));
        const QStringList formats = frame->pasteSpecialFormats(QApplication::clipboard()->mimeData());
        QVERIFY(formats.contains(QLatin1String(mime::kBitmap)));
        QVERIFY(main().commandState(viewcmd::kPasteSpecial).enabled);
        // The description is several lines; its first line is the format's name.
        QCOMPARE(frame->formatDescription(QLatin1String(mime::kBitmap)).section('\n', 0, 0),
                 QString("Device Independent Bitmap"));
        QString said;
        // The handler must be armed before dispatch, because the dialog runs modally and dispatch
        // does not return until it is closed.
        test::whenModal([&said](QWidget* w) {
            auto* dialog = qobject_cast<PasteSpecialDialog*>(w);
            QVERIFY(dialog);
            said = dialog->findChild<QLabel*>("description")->text();
            dialog->accept();
        });
        QVERIFY(main().dispatch(viewcmd::kPasteSpecial));
        QVERIFY2(said.startsWith("Pastes an image"), qPrintable(said));
        // Chosen, it opens as a new image.
        QCOMPARE(m_app->documents().size(), std::size_t(2));
        auto* pasted = dynamic_cast<CImageDoc*>(m_app->documents().back().get());
        QVERIFY(pasted && pasted->image().width() == 5);
    }

    void picturesOfOtherProgramsPasteAsImages_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("grey");
        QTest::newRow("png grey") << QByteArray("image/png") << true;
        QTest::newRow("png colour") << QByteArray("image/png") << false;
        // There is no colour JPEG row; each row's grey flag decides both the pixels written and
        // the bits expected.
        QTest::newRow("jpeg grey") << QByteArray("image/jpeg") << true;
    }
    void picturesOfOtherProgramsPasteAsImages() {
        QFETCH(QByteArray, format);
        QFETCH(bool, grey);
        // Grey pixels are 20 * x in every channel, so column 3 is 60; colour pixels have red 200,
        // green 10 * y and blue 0.
        QImage picture(9, 7, QImage::Format_RGB32);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                picture.setPixel(x, y, grey ? qRgb(20 * x, 20 * x, 20 * x) : qRgb(200, 10 * y, 0));
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(format), encoded(picture, format == "image/png" ? "PNG" : "JPEG"));
        QApplication::clipboard()->setMimeData(data);
        // An empty window takes the picture itself.
        auto* empty = dynamic_cast<CImageDoc*>(m_app->newDocument(DocType::Image));
        QVERIFY(empty);
        CImageFrame* frame = activeImageFrame();
        QVERIFY(frame && &frame->document() == empty);
        QVERIFY(main().commandState(viewcmd::kPaste).enabled);
        QVERIFY(main().dispatch(viewcmd::kPaste));
        QVERIFY(!empty->IsEmpty());
        QCOMPARE(empty->image().width(), 9);
        QCOMPARE(empty->image().height(), 7);
        // A grey picture comes in at 8 display bits, a colour one at 24.
        QCOMPARE(empty->image().displayBits(), grey ? 8 : 24);
        // Only the PNG row is checked pixel for pixel, because JPEG compression may change values;
        // byte 3 of row 0 is column 3, that is 20 * 3 = 60.
        if (grey && format == "image/png") QCOMPARE(std::to_integer<int>(empty->image().display().row(0)[3]), 60);
        // A true-colour picture has no colour scale: the bar goes, as when such a file opens.
        QCOMPARE(frame->colorBar()->isHidden(), !grey);
    }

    void theReadoutPanesGoWithTheLastWindow() {
        // Focusing an image view is what fills the readout panes.
        show(test::image8(8, 8, [](int x, int) { return x; }))->activeView()->setFocus();
        QTRY_COMPARE(main().paneLabel(5), QString("Pixel (X):"));
        QVERIFY(m_app->closeAll());
        // Pending events are processed before the panes are read again.
        QCoreApplication::processEvents();
        QCOMPARE(main().paneLabel(5), QString());
        QCOMPARE(main().paneText(7), QString());
    }
};

QTEST_MAIN(FrameMendsTest)
#include "frame_mends_test.moc"
