#pragma once

#include <QAbstractButton>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class OstrelScrollableMenuStyle;

// A borderless button reading "<title> <value>" with a down chevron, whose menu lists every value of a
// range: as numbers, as named controllers, or as note names grouped by octave. The control keeps the
// latest description and builds the menu from it at every opening; a chosen value outside the current
// range is ignored. The button is always exactly as wide as its title and chevron, 18 points high.
class OstrelMIDIValueMenu final : public QAbstractButton {
    Q_OBJECT

public:
    struct Description {
        QString title;
        std::int64_t value = 0;
        std::int64_t lowest = 0; // the values offered, both ends included
        std::int64_t highest = 127;
        bool ccNames = false;
        bool noteNames = false; // takes precedence over ccNames
        std::function<void(std::int64_t)> select;
    };

    static constexpr int height = 18;
    static constexpr double fontSize = 11;

    explicit OstrelMIDIValueMenu(Description description, QWidget* parent = nullptr);
    ~OstrelMIDIValueMenu() override;

    void setDescription(Description description);
    const Description& description() const noexcept { return m_description; }
    // The value in words: "C4, MIDI note 60" in note mode, else the number. The accessible value.
    const QString& accessibilityValue() const noexcept { return m_accessibilityValue; }

    // "C4" for 60, "C♯4" for 61, "C-1" for 0, "G9" for 127; a value outside 0...127 as its number.
    static QString noteName(std::int64_t value);

    // The menu of a description. In note mode: per octave that holds values of the range, a separator
    // (except before the first), a disabled header "Octave <o>" and one item "<note> · <value>" per
    // value; values outside 0...127 get none. Otherwise one item per value, named controllers with
    // ccNames. The current value is checked. The menu has the dark appearance.
    static std::unique_ptr<QMenu> makeMenu(const Description& description);
    // In note mode the checked item of the current value, which the menu opens at; otherwise none.
    static QAction* positionedItem(const QMenu& menu, const Description& description);

    // The menu as open() shows it: scrolling instead of splitting into columns.
    std::unique_ptr<QMenu> menuForOpening() const;

    // Acts on a chosen item: its value when it is a choice within the current range.
    void choose(const QAction* action);
    void open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString valueText() const;

    Description m_description;
    QString m_accessibilityValue;
    std::unique_ptr<OstrelScrollableMenuStyle> m_menuStyle;
};
