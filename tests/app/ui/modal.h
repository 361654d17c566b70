#pragma once
// Drives modal dialogs from tests: the action runs once the next modal window is up.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tarnu::test {

inline void whenModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

} // namespace tarnu::test
