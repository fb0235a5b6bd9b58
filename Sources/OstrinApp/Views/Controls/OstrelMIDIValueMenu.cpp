/*
 * A compact button showing "<title> <value>" that opens a menu of every value of a range.
 * setDescription stores the description and derives from it the button text, the tooltip and the
 * spoken value. A click runs open(): it builds a new menu from the stored description, lets it
 * scroll rather than split into columns, opens it at the current note, and hands the chosen item
 * to choose(). choose() rechecks the item against the current range before calling the owner's
 * select callback. sizeHint and paintEvent use the same font metrics and constants, so the chevron
 * sits right after the text.
 */
#include "Controls/OstrelMIDIValueMenu.h"

#include "Controls/OstrelMenuButtonAccessible.h"
#include "Controls/OstrelMenuChoices.h"
#include "MIDI/ZI3CCNames.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <array>
#include <cmath>

namespace {

constexpr double chevronSize = 9;
constexpr double chevronGap = 3;
constexpr double horizontalPadding = 2;
constexpr double textWhite = 0.85;
constexpr double disabledOpacity = 0.35;
constexpr double pressedOpacity = 0.6;
constexpr std::int64_t lowestNote = 0;
constexpr std::int64_t highestNote = 127;

// The sharp is the musical sign U+266F.
const std::array<QString, 12> noteNames{
    QStringLiteral("C"),       QStringLiteral("C\u266F"), QStringLiteral("D"),
    QStringLiteral("D\u266F"), QStringLiteral("E"),       QStringLiteral("F"),
    QStringLiteral("F\u266F"), QStringLiteral("G"),       QStringLiteral("G\u266F"),
    QStringLiteral("A"),       QStringLiteral("A\u266F"), QStringLiteral("B"),
};

// Each octave starts at a multiple of 12, and the first one is numbered -1: 60 gives 5 - 1 = 4
// (C4), 0 gives -1 and 127 gives 9.
std::int64_t octaveOf(std::int64_t value) {
    return value / 12 - 1;
}

} // namespace

OstrelMIDIValueMenu::OstrelMIDIValueMenu(Description description, QWidget* parent)
    : QAbstractButton(parent), m_menuStyle(std::make_unique<OstrelScrollableMenuStyle>()) {
    // Fixed, so the width always comes from sizeHint and follows the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(OstrelFonts::system(fontSize, QFont::Normal, *this));
    setFocusPolicy(Qt::TabFocus);
    // Every button calls this; the install itself happens only once.
    OstrelMenuButtonAccessible::install();
    connect(this, &QAbstractButton::clicked, this, &OstrelMIDIValueMenu::open);
    // At construction the text is still empty, so the first description always sets the text and
    // asks for a new layout.
    setDescription(std::move(description));
}

OstrelMIDIValueMenu::~OstrelMIDIValueMenu() = default;

QString OstrelMIDIValueMenu::noteName(std::int64_t value) {
    // Values outside 0...127 get their number, which also keeps a negative remainder from indexing
    // the name table.
    if (value < lowestNote || value > highestNote) {
        return QString::number(value);
    }
    // 61 gives index 61 % 12 = 1 ("C♯") and octave 4, so "C♯4".
    return noteNames[static_cast<std::size_t>(value % 12)] + QString::number(octaveOf(value));
}

QString OstrelMIDIValueMenu::valueText() const {
    return m_description.noteNames ? noteName(m_description.value) : QString::number(m_description.value);
}

void OstrelMIDIValueMenu::setDescription(Description description) {
    m_description = std::move(description);
    const QString title = m_description.title + QLatin1Char(' ') + valueText();
    // Only a new text changes the width; the layout is asked again only then.
    if (title != text()) {
        setText(title);
        updateGeometry();
    }
    const QString value = QString::number(m_description.value);
    if (m_description.noteNames) {
        const QString note = noteName(m_description.value);
        // For 60 the tooltip reads "C4 · MIDI note 60 (C4 = 60)".
        setToolTip(note + QStringLiteral(" · MIDI note ") + value + QStringLiteral(" (C4 = 60)"));
        m_accessibilityValue = note + QStringLiteral(", MIDI note ") + value;
    } else {
        // Number and CC modes have no tooltip, and one left from an earlier note description is
        // cleared.
        setToolTip({});
        m_accessibilityValue = value;
    }
    setAccessibleName(m_description.title);
    // The value-change event goes out only when the words differ from the last ones announced.
    OstrelMenuButtonAccessible::announceValue(*this, m_accessibilityValue);
}

std::unique_ptr<QMenu> OstrelMIDIValueMenu::makeMenu(const Description& description) {
    auto menu = std::make_unique<QMenu>(description.title);
    // It opens over the dark editor, in the editor's colours.
    OstrelDarkAppearance::adopt(*menu);
    // Each item carries its value as a qint64. Only an item equal to the current value is checked,
    // so a value outside the range leaves nothing checked.
    const auto addValue = [&](const QString& title, std::int64_t value) {
        QAction* item = OstrelMenuChoices::addChoice(*menu, title, QVariant::fromValue<qint64>(value));
        item->setCheckable(true);
        item->setChecked(value == description.value);
    };
    if (!description.noteNames) {
        // Both ends are included. When lowest is above highest, the loop runs zero times and the
        // menu is empty.
        for (std::int64_t value = description.lowest; value <= description.highest; ++value) {
            addValue(description.ccNames ? QString::fromStdString(ZI3CCNames::label(value))
                                         : QString::number(value),
                     value);
        }
        return menu;
    }
    // The range is clipped to 0...127, so values outside it get no item.
    const std::int64_t first = std::max(description.lowest, lowestNote);
    const std::int64_t last = std::min(description.highest, highestNote);
    // The loop runs over octaves -1 to 9. Octave 4 covers 60...71; with a range of 58...62, octave
    // 3 yields 58...59 and octave 4 yields 60...62.
    for (std::int64_t octave = octaveOf(lowestNote); octave <= octaveOf(highestNote); ++octave) {
        const std::int64_t start = std::max(first, (octave + 1) * 12);
        const std::int64_t end = std::min(last, (octave + 2) * 12 - 1);
        // An octave that holds none of the range gets no header and no separator.
        if (start > end) {
            continue;
        }
        if (!menu->actions().isEmpty()) {
            menu->addSeparator();
        }
        OstrelMenuChoices::addNote(*menu, QStringLiteral("Octave ") + QString::number(octave));
        for (std::int64_t value = start; value <= end; ++value) {
            addValue(noteName(value) + QStringLiteral(" · ") + QString::number(value), value);
        }
    }
    return menu;
}

// exec() opens the menu with this item at the given point, so the current note appears under the
// button even in a long, scrolling list.
QAction* OstrelMIDIValueMenu::positionedItem(const QMenu& menu, const Description& description) {
    if (!description.noteNames) {
        return nullptr;
    }
    for (QAction* action : menu.actions()) {
        if (OstrelMenuChoices::isChoice(action) && action->isChecked() &&
            action->data().toLongLong() == description.value) {
            return action;
        }
    }
    return nullptr;
}

std::unique_ptr<QMenu> OstrelMIDIValueMenu::menuForOpening() const {
    std::unique_ptr<QMenu> menu = makeMenu(m_description);
    // The style belongs to this button and is only borrowed by the menu, so the menu must not
    // outlive the button; open() destroys it before returning.
    menu->setStyle(m_menuStyle.get());
    return menu;
}

void OstrelMIDIValueMenu::choose(const QAction* action) {
    // A dismissed menu yields null. Headers, separators and stray items fail this test as well.
    if (!OstrelMenuChoices::isChoice(action)) {
        return;
    }
    bool isNumber = false;
    const std::int64_t value = action->data().toLongLong(&isNumber);
    // The range is checked against the description held now, which may have changed while the menu
    // was open.
    if (!isNumber || value < m_description.lowest || value > m_description.highest) {
        return;
    }
    // The callback is copied first, so it stays valid even when it replaces the description it
    // came from.
    if (const auto select = m_description.select) {
        select(value);
    }
}

void OstrelMIDIValueMenu::open() {
    const std::unique_ptr<QMenu> menu = menuForOpening();
    QAction* positioned = positionedItem(*menu, m_description);
    // exec() runs its own event loop and returns the chosen action, or null. The menu opens at the
    // button's top-left corner.
    const QAction* chosen = menu->exec(mapToGlobal(QPoint(0, 0)), positioned);
    choose(chosen);
}

// With text 50 wide: 2 * 2 + 50 + 3 + 9 = 66. The ceiling keeps the last text pixel from being
// clipped.
QSize OstrelMIDIValueMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double width = horizontalPadding * 2 + metrics.horizontalAdvance(text()) + chevronGap + chevronSize;
    return {static_cast<int>(std::ceil(width)), height};
}

void OstrelMIDIValueMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Light text on the editor's dark cards, dimmed while disabled or held.
    const QColor color = ostrelGrey(1.0, textWhite * (isEnabled() ? 1.0 : disabledOpacity) *
                                             (isDown() ? pressedOpacity : 1.0));
    painter.setPen(color);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // The rectangle is exactly as wide as the text, so the chevron can follow it directly.
    const QRectF textRect(horizontalPadding, 0, metrics.horizontalAdvance(text()), height);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    // The chevron's centre is 3 + 4.5 past the text's right edge and half of the 18-point height
    // down.
    const QPointF chevronCentre(textRect.right() + chevronGap + chevronSize / 2, height / 2.0);
    OstrelSymbols::paintChevronDown(painter, chevronCentre, {chevronSize, QFont::DemiBold, color});
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-point inset puts the one-pixel ring on whole pixels inside the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void OstrelMIDIValueMenu::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The text colour depends on isEnabled(), so a change of enabled state needs a repaint.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
}
