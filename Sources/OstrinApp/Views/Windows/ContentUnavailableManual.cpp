#include "Windows/ContentUnavailableManual.h"

#include <QLabel>
#include <QVBoxLayout>

ContentUnavailableManual::ContentUnavailableManual(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addStretch(1);
    for (const QString& text : {titleText, detailText}) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (text == detailText) {
            // The desktop's secondary text: the theme's own, so it reads in light and dark themes.
            label->setForegroundRole(QPalette::PlaceholderText);
        }
        layout->addWidget(label);
    }
    layout->addStretch(1);
}
