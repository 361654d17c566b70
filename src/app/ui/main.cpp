// The workbench's entry point.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Vintarex");
    QApplication::setApplicationName("Tarnu");
    QMainWindow window;
    window.setWindowTitle("Tarnu");
    window.show();
    return QApplication::exec();
}
