/*
 * Shows a lamp and a monospaced "MIDI" caption in a fixed-size row, and presents the pair to
 * assistive technology as one indicator whose value follows the connection. An accessibility
 * factory, installed once per process by the first light built, gives each light an interface with
 * no children and a value read from accessibilityValue. setConnected passes every call on to the
 * lamp, but only a real change of state updates the description and posts a value-change event.
 */
#include "Main/MIDIConnectionLight.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelVisualStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <mutex>

namespace {

constexpr double captionSize = 9;
constexpr int spacing = 4;
const QString captionText = QStringLiteral("MIDI");

// One indicator for the lamp and its caption; neither is an element of its own.
class ConnectionLightAccessible final : public QAccessibleWidget {
public:
    // The Indicator role is what screen readers report for the combined element; its name is the
    // widget's accessible name, "MIDI".
    explicit ConnectionLightAccessible(MIDIConnectionLight* light)
        : QAccessibleWidget(light, QAccessible::Indicator) {}

    // With no children reported, the lamp and the caption never show up as separate elements under
    // the indicator.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // Only the value comes from the light itself; the name and every other text kind fall through
    // to the widget's own accessible properties.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<const MIDIConnectionLight*>(widget())->accessibilityValue();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Returning null for any other object lets Qt go on to the other installed factories and its
// default interfaces.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* light = qobject_cast<MIDIConnectionLight*>(object)) {
        return new ConnectionLightAccessible(light);
    }
    return nullptr;
}

} // namespace

MIDIConnectionLight::MIDIConnectionLight(double diameter, const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_diameter(diameter),
      m_lamp(new OstrelStatusLight(OstrelVisualStyle::green(), false, diameter, clock, this)),
      m_caption(new QLabel(captionText, this)) {
    // The once_flag is static, so however many lights are built, the factory is installed a single
    // time.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
    setAccessibleName(captionText);
    m_lamp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(
        OstrelFonts::system(captionSize, QFont::DemiBold, *m_caption, OstrelFonts::Design::monospaced));
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, OstrelSystemColor::secondaryLabel());
    m_caption->setPalette(palette);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(m_lamp);
    row->addWidget(m_caption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The Linux accessibility bridge passes on no text value of an indicator: the description carries
    // the same words there.
    setAccessibleDescription(accessibilityValue());
}

void MIDIConnectionLight::setConnected(bool connected) {
    // The lamp is told before the early return, so it gets the state even when the stored flag
    // already matches.
    m_lamp->setActive(connected);
    if (connected == m_connected) {
        return;
    }
    m_connected = connected;
    setAccessibleDescription(accessibilityValue());
    // A value-change event is only built when an assistive client is listening; the description
    // above is kept current either way.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibilityValue());
        QAccessible::updateAccessibility(&event);
    }
}

QString MIDIConnectionLight::accessibilityValue() const {
    return m_connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
}
