// The workbench's entry point:
// tarnu [--nosplash] [--show N] [--stretch KIND] [--histogram X0,Y0,X1,Y1] [--then STEP]... [--screenshot FILE]
// [FILE...]
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "base/byte_source.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "image/image_file.h"
#include "platform/qsettings_store.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

/// Screenshot runs never ask: whole images, and files of unknown layout are not read.
class SilentQuestions final : public tarnu::OpenQuestions {};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A save interrupted by Ctrl+C or a termination signal leaves no temporary file behind.
    tarnu::removeTemporaryFilesOnSignals();
    QApplication::setOrganizationName("Vintarex");
    QApplication::setApplicationName("Tarnu");

    QStringList files;
    QString screenshot;
    bool splash = true;
    int show = 0;            // 1-based window to bring forward after opening, 0: the last opened
    int stretch = 0;         // command of a stretch applied to the front window after opening, 0: none
    QList<int> histogramBox; // a Box selection of the front window to make a histogram of
    // Steps after opening, in order: "show:N" brings the N-th window forward, a number runs
    // that menu command (e.g. 40007 Sobel) as if chosen from the menu.
    QStringList steps;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size()) screenshot = args[++i];
        else if (args[i] == "--nosplash") splash = false;
        else if (args[i] == "--show" && i + 1 < args.size()) show = args[++i].toInt();
        else if (args[i] == "--then" && i + 1 < args.size()) {
            const QString step = args[++i];
            bool ok = false;
            (step.startsWith("show:") ? step.mid(5) : step).toInt(&ok);
            if (!ok) {
                std::fprintf(stderr, "tarnu: --then wants show:N or a command number, not %s\n", qPrintable(step));
                return 2;
            }
            steps << step;
        } else if (args[i] == "--histogram" && i + 1 < args.size()) {
            for (const QString& v : args[++i].split(',')) histogramBox << v.toInt();
            if (histogramBox.size() != 4) {
                std::fprintf(stderr, "tarnu: --histogram needs X0,Y0,X1,Y1\n");
                return 2;
            }
        } else if (args[i] == "--stretch" && i + 1 < args.size()) {
            // The stretch commands of the image frames: automatic linear, equalisation, Gaussian.
            const QString kind = args[++i];
            stretch = kind == "auto-linear" ? 32777 : kind == "equalize" ? 32778 : kind == "gaussian" ? 32779 : -1;
            if (stretch < 0) {
                std::fprintf(stderr, "tarnu: unknown stretch %s (auto-linear, equalize, gaussian)\n", qPrintable(kind));
                return 2;
            }
        } else if (args[i] == "--help") {
            std::printf("usage: tarnu [--nosplash] [--show N] [--stretch KIND] [--screenshot FILE.png] "
                        "[FILE...]\n"
                        "  --show N               bring the N-th image window opened to the front\n"
                        "  --stretch KIND         stretch the front window: auto-linear, equalize or "
                        "gaussian\n"
                        "  --histogram X0,Y0,X1,Y1  make a histogram of that box of the front window\n"
                        "  --then STEP            afterwards, in order: show:N brings the N-th window\n"
                        "                         forward, a number runs that menu command\n"
                        "  --screenshot FILE.png  open the files, save a picture of the window and exit\n");
            return 0;
        } else files << args[i];
    }

    tarnu::CApp workbench(std::make_unique<tarnu::QSettingsStore>());
    if (!screenshot.isEmpty()) workbench.setQuestions(std::make_unique<SilentQuestions>());
    tarnu::CApp::StartOptions options;
    options.splash = splash && screenshot.isEmpty();
    if (!screenshot.isEmpty()) {
        // Messages go to the terminal: nobody is there to close a message box.
        workbench.setMessageSink([](const QString& text) { std::fprintf(stderr, "tarnu: %s\n", qPrintable(text)); });
    }
    // Start-up installs every document type before any file opens.
    workbench.start({}, options);
    workbench.openFiles(files);
    const auto windows = workbench.mainFrame().allFrames();
    if (show >= 1 && show <= static_cast<int>(windows.size())) {
        tarnu::DocSubWindow* w = windows[static_cast<std::size_t>(show - 1)];
        if (w->isMinimized()) w->showNormal();
        workbench.mainFrame().mdiArea()->setActiveSubWindow(w);
    }
    workbench.mainFrame().updateCommands();
    // Once the windows are shown and the front one is active.
    if (stretch > 0) QTimer::singleShot(0, &app, [&workbench, stretch] { workbench.mainFrame().dispatch(stretch); });
    if (histogramBox.size() == 4)
        QTimer::singleShot(100, &app, [&workbench, histogramBox] {
            QMdiSubWindow* w = workbench.mainFrame().mdiArea()->currentSubWindow();
            auto* frame = w ? dynamic_cast<tarnu::CImageFrame*>(w->widget()) : nullptr;
            tarnu::CImageView* view = frame ? frame->activeView() : nullptr;
            if (!view) return;
            tarnu::CSelection s = view->selection();
            s.Place(tarnu::SelectionMode::Box, {histogramBox[0], histogramBox[1]}, {histogramBox[2], histogramBox[3]});
            view->setSelection(s);
            if (workbench.newDocument(tarnu::DocType::Histogram)) workbench.mainFrame().mdiArea()->tileSubWindows();
        });

    const int stepGap = 300; // ms: time for each step's windows to appear
    for (qsizetype k = 0; k < steps.size(); ++k) {
        const QString step = steps[k];
        QTimer::singleShot(static_cast<int>(300 + stepGap * k), &app, [&workbench, step] {
            tarnu::CMainFrame& main = workbench.mainFrame();
            if (step.startsWith("show:")) {
                const auto all = main.allFrames();
                const int n = step.mid(5).toInt();
                if (n >= 1 && n <= static_cast<int>(all.size())) {
                    tarnu::DocSubWindow* w = all[static_cast<std::size_t>(n - 1)];
                    if (w->isMinimized()) w->showNormal();
                    main.mdiArea()->setActiveSubWindow(w);
                }
            } else {
                main.updateCommands();
                main.dispatch(step.toInt());
            }
        });
    }

    if (!screenshot.isEmpty()) {
        int status = 0;
        QTimer::singleShot(static_cast<int>(500 + stepGap * steps.size()), &app, [&] {
            if (QMdiSubWindow* w = workbench.mainFrame().mdiArea()->currentSubWindow()) w->raise();
            const QPixmap picture = workbench.mainFrame().grab();
            if (picture.isNull() || !picture.save(screenshot)) {
                std::fprintf(stderr, "tarnu: cannot write %s\n", qPrintable(screenshot));
                status = 1;
            }
            QApplication::exit(status);
        });
        const int rc = QApplication::exec();
        return rc;
    }
    return QApplication::exec();
}
