/*
 * Stacks the main view, which takes all spare height, above an optional bottom strip centred
 * horizontally, and passes file paths straight to the stored open function.
 */
#include "Shell/OstrelAppRoot.h"

#include <QVBoxLayout>
#include <utility>

OstrelAppRoot::OstrelAppRoot(QWidget* mainView, std::function<void(const QString&)> openFileURL,
                             QWidget* parent)
    : QWidget(parent), m_mainView(mainView), m_layout(new QVBoxLayout(this)),
      m_openFileURL(std::move(openFileURL)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(mainView, 1);
}

void OstrelAppRoot::openURL(const QString& path) {
    m_openFileURL(path);
}

void OstrelAppRoot::setBottomStrip(QWidget* content) {
    if (m_bottomStrip) {
        m_layout->removeWidget(m_bottomStrip);
        // The old strip is deleted on a later event-loop turn, so callers must not keep using it
        // after replacing it.
        m_bottomStrip->deleteLater();
    }
    m_bottomStrip = content;
    if (content) {
        m_layout->addWidget(content, 0, Qt::AlignHCenter);
    }
}
