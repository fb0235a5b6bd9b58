/*
 * A tool button whose icon outlines the chosen switch colour, or grey for the default, and which
 * on click shows a menu of Default plus the allowed colours. The menu is rebuilt from the current
 * description on every click, and the chosen action's string is mapped back to a colour and handed
 * to the description's select callback. The picker never stores the choice itself: what it shows
 * changes only when its owner passes a new description.
 */
#include "Controls/OstrelColorPicker.h"

#include "Controls/OstrelMenuButtonAccessible.h"
#include "Controls/OstrelMenuChoices.h"
#include "Style/OstrelColorMenuImages.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelVisualStyle.h"

#include "JSON/JSONEnumeration.h"
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

constexpr double outlineInset = 2;
constexpr double outlineCornerRadius = 2;
constexpr double outlineLineWidth = 1.5;
constexpr double defaultOutlineWhite = 0.6;
// Tested before any colour name in choose, so this data always means no colour.
const QString defaultChoice = QStringLiteral("default");

QString labelOf(ZI3SwitchColor color) {
    const std::string_view label = zi3::label(color);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QString rawValue(ZI3SwitchColor color) {
    return QString::fromStdString(std::string(zi3::jsonText(color)));
}

// A linear search over every switch colour by its JSON text; unknown text gives nullopt.
std::optional<ZI3SwitchColor> colorNamed(const QString& text) {
    for (ZI3SwitchColor color : zi3::allSwitchColors) {
        if (rawValue(color) == text) {
            return color;
        }
    }
    return std::nullopt;
}

} // namespace

OstrelColorPicker::OstrelColorPicker(Description description, QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(outlineSide, outlineSide));
    setFocusPolicy(Qt::TabFocus);
    OstrelMenuButtonAccessible::install();
    connect(this, &QToolButton::clicked, this, &OstrelColorPicker::open);
    setDescription(std::move(description));
}

void OstrelColorPicker::setDescription(Description description) {
    m_description = std::move(description);
    // The picture is replaced only when the colour changes, so an update that keeps it repaints nothing.
    if (!m_outlineShown || m_outlineColor != m_description.color) {
        setIcon(outline(m_description.color));
        m_outlineShown = true;
        m_outlineColor = m_description.color;
    }
    // With no colour chosen, the tooltip and accessible value name the default colour's label.
    const QString effective = labelOf(m_description.color.value_or(m_description.defaultColor));
    setToolTip(QStringLiteral("Button color: ") + effective);
    setAccessibleName(QStringLiteral("Color for ") + m_description.controlName);
    m_accessibilityValue = effective;
    OstrelMenuButtonAccessible::announceValue(*this, effective);
}

std::unique_ptr<QMenu> OstrelColorPicker::makeMenu(const Description& description) {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Button color"));
    QAction* standard = OstrelMenuChoices::addChoice(*menu, QStringLiteral("Default"), defaultChoice);
    standard->setCheckable(true);
    standard->setChecked(!description.color.has_value());
    menu->addSeparator();
    for (ZI3SwitchColor color : description.allowedColors) {
        QAction* item = OstrelMenuChoices::addChoice(*menu, labelOf(color), rawValue(color));
        item->setIcon(OstrelColorMenuImages::swatch(color, false));
        item->setCheckable(true);
        // An empty optional never equals a colour, so with no colour only Default is checked, and
        // a colour outside the allowed list checks nothing.
        item->setChecked(description.color == color);
    }
    // It opens over the dark editor, in the editor's colours.
    OstrelDarkAppearance::adopt(*menu);
    return menu;
}

void OstrelColorPicker::choose(const QAction* action) {
    // Actions not marked as choices, or carrying anything but a string, are ignored.
    if (!OstrelMenuChoices::isChoice(action) || action->data().typeId() != QMetaType::QString) {
        return;
    }
    const QString text = action->data().toString();
    // Copied so the callback stays alive even if select replaces this picker's description while
    // it runs.
    const auto select = m_description.select;
    if (text == defaultChoice) {
        if (select) {
            select(std::nullopt);
        }
        return;
    }
    const std::optional<ZI3SwitchColor> color = colorNamed(text);
    // A known colour outside the allowed list is dropped rather than passed on.
    if (!color || std::find(m_description.allowedColors.begin(), m_description.allowedColors.end(), *color) ==
                      m_description.allowedColors.end()) {
        return;
    }
    if (select) {
        select(*color);
    }
}

void OstrelColorPicker::open() {
    // Built afresh on each click so its checks match the description now; it is destroyed when
    // open returns.
    const std::unique_ptr<QMenu> menu = makeMenu(m_description);
    // Runs modally at the button's top-left corner and yields the triggered action, or null when
    // dismissed.
    const QAction* chosen = menu->exec(mapToGlobal(QPoint(0, 0)));
    choose(chosen);
}

QIcon OstrelColorPicker::outline(std::optional<ZI3SwitchColor> color) {
    QIcon icon;
    const QColor stroke = color ? displayColor(*color) : ostrelGrey(defaultOutlineWhite);
    // A 1x and a 2x pixmap keep the icon sharp on high-density screens.
    for (const double ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(outlineSide, outlineSide) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(stroke, outlineLineWidth));
        painter.setBrush(Qt::NoBrush);
        // Inset by 2 on each side so the 1.5-wide stroke, half of it outside the path, stays
        // within the pixmap.
        const double side = outlineSide - 2 * outlineInset;
        painter.drawRoundedRect(QRectF(outlineInset, outlineInset, side, side), outlineCornerRadius,
                                outlineCornerRadius);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
