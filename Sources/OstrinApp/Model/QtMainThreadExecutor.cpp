/*
 * Queues each task on the application object to run later in its event loop, and drops the task
 * when there is no application.
 */
#include "Model/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtMainThreadExecutor::post(Task task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}
