#include "Support/OstrelPlainToolTip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QObject>
#include <QToolTip>
#include <QWidget>

namespace {

// Shows the widget's tooltip itself, in place of QWidget's own handling, which would guess the format.
class PlainToolTipFilter final : public QObject {
public:
    explicit PlainToolTipFilter(QWidget& widget) : QObject(&widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->toolTip().isEmpty()) {
            // QWidget passes the request on to its parent, as for any widget without a tooltip.
            return false;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), OstrelPlainToolTip::shown(widget->toolTip()), widget, QRect(),
                           widget->toolTipDuration());
        return true;
    }
};

} // namespace

namespace OstrelPlainToolTip {

void install(QWidget& widget) {
    for (QObject* child : widget.children()) {
        if (dynamic_cast<PlainToolTipFilter*>(child) != nullptr) {
            return;
        }
    }
    widget.installEventFilter(new PlainToolTipFilter(widget));
}

QString shown(const QString& text) {
    // An escaped paragraph is rich text that says exactly the words: no tag of the text survives. It
    // keeps its lines as a plain tooltip does; a rich tooltip would otherwise be wrapped to a narrow
    // column, even inside a path.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace OstrelPlainToolTip
