#pragma once

#include "Preset/ZI3PresetEnums.h"

#include <QIcon>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

// The borderless colour-outline button of a switch: its menu offers "Default" and the colours the switch
// may take. The control keeps the latest description its owner gave it and builds the menu from it at
// every opening; a choice is checked against the description current when it is made, so a colour that
// is no longer allowed is dropped. The new colour shows only when the owner describes it again.
class OstrelColorPicker final : public QToolButton {
    Q_OBJECT

public:
    struct Description {
        std::optional<ZI3SwitchColor> color; // absent: the switch shows its default colour
        ZI3SwitchColor defaultColor = ZI3SwitchColor::red;
        QString controlName; // the switch's name, for accessibility
        std::vector<ZI3SwitchColor> allowedColors;
        std::function<void(std::optional<ZI3SwitchColor>)> select;
    };

    static constexpr int outlineSide = 16;

    explicit OstrelColorPicker(Description description, QWidget* parent = nullptr);

    void setDescription(Description description);
    const Description& description() const noexcept { return m_description; }
    // The colour the switch shows, in words ("Yellow"): the button's accessible value.
    const QString& accessibilityValue() const noexcept { return m_accessibilityValue; }

    // The menu of a description: "Default", a separator, then one item per allowed colour with its
    // swatch; the switch's own colour (or "Default") is checked. The menu has the dark appearance.
    static std::unique_ptr<QMenu> makeMenu(const Description& description);

    // Acts on a chosen item: "default" selects no colour; a colour's raw value selects it when the
    // current description allows it; anything else is ignored.
    void choose(const QAction* action);

    // Pops the menu up at the button's origin and acts on the choice once it closes.
    void open();

    // The outline of a colour (grey for no colour); the same colour gives an equal picture.
    static QIcon outline(std::optional<ZI3SwitchColor> color);

private:
    Description m_description;
    bool m_outlineShown = false;
    std::optional<ZI3SwitchColor> m_outlineColor; // what the shown outline draws
    QString m_accessibilityValue;
};
