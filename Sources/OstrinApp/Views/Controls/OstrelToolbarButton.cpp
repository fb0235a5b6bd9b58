#include "Controls/OstrelToolbarButton.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

// Between a symbol and the title, as the style lays out a button's contents.
constexpr int symbolSpacing = 4;
// Room on either side of the title beyond the style's own margin, so that the title never touches
// the bezel.
constexpr int titlePadding = 4;

} // namespace

OstrelToolbarButton::OstrelToolbarButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setAutoDefault(false);
}

QSize OstrelToolbarButton::sizeHint() const {
    const QSize styled = QPushButton::sizeHint();
    QStyleOptionButton option;
    initStyleOption(&option);
    int contents = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
    if (!icon().isNull()) {
        contents += iconSize().width() + (text().isEmpty() ? 0 : symbolSpacing);
    }
    const int chrome = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) +
                       2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) +
                       2 * titlePadding;
    return {std::min(styled.width(), contents + chrome), styled.height()};
}

QSize OstrelToolbarButton::minimumSizeHint() const {
    return sizeHint();
}
