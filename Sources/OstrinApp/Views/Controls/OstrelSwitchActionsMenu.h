#pragma once

#include <QToolButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OstrinViewModel;
class QMenu;

// The ellipsis button of a switch in the editor. Its menu copies the switch to any switch of any
// available preset, copies and pastes its settings, and resets it. The menu is built from the model at
// every opening; each choice is an index into an action table that lives only while the menu is open,
// so a late choice finds nothing to run and no preset captured by the menu outlives it.
class OstrelSwitchActionsMenu final : public QToolButton {
    Q_OBJECT

public:
    struct Description {
        OstrinViewModel* model = nullptr; // read when the menu opens
        std::int64_t index = 1;           // the switch, 1...9
        bool canCopy = false;
        std::function<void()> reset;
    };

    explicit OstrelSwitchActionsMenu(Description description, QWidget* parent = nullptr);
    ~OstrelSwitchActionsMenu() override;

    void setDescription(Description description);

    // Builds the menu and its action table afresh (the earlier table is emptied). The menu and its
    // submenus have the dark appearance.
    std::unique_ptr<QMenu> makeMenu();
    // Runs the table entry of a chosen item; an unknown or stale item does nothing.
    void choose(const QAction* action);
    // Empties the action table.
    void forgetActions() { m_actions.clear(); }
    std::size_t actionCount() const noexcept { return m_actions.size(); }

    void open();

private:
    QAction* addAction(QMenu& menu, const QString& title, std::function<void()> action);

    Description m_description;
    std::vector<std::function<void()>> m_actions;
};
