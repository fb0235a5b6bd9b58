#include "Updates/QtMainThreadExecutor.h"

#include <QMetaObject>
#include <QObject>

QtMainThreadExecutor::QtMainThreadExecutor() : m_context(new QObject) {}

QtMainThreadExecutor::~QtMainThreadExecutor() {
    // The last owner may be a worker thread; the context belongs to the main thread, which deletes it.
    m_context->deleteLater();
}

void QtMainThreadExecutor::post(std::function<void()> task) {
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}
