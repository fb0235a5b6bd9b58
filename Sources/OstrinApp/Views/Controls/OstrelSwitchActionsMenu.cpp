/*
 * A tool button that opens a menu of copy, paste and reset actions for one switch. The menu is
 * built from the description at each opening. Each actionable item's callback is stored in
 * m_actions, and its position there becomes the choice's data. choose() looks that position up and
 * runs a copy of the callback. The callbacks capture the model pointer and the indices by value.
 */
#include "Controls/OstrelSwitchActionsMenu.h"

#include "Controls/OstrelMenuChoices.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelSymbols.h"

#include <QMenu>
#include <algorithm>

namespace {

constexpr int iconSide = 16;

} // namespace

OstrelSwitchActionsMenu::OstrelSwitchActionsMenu(Description description, QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(iconSide, iconSide));
    setIcon(OstrelSymbols::icon(OstrelSymbol::ellipsis, QColor(255, 255, 255, 200), QFont::DemiBold));
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Copy, paste or reset button settings"));
    connect(this, &QToolButton::clicked, this, &OstrelSwitchActionsMenu::open);
    setDescription(std::move(description));
}

OstrelSwitchActionsMenu::~OstrelSwitchActionsMenu() = default;

void OstrelSwitchActionsMenu::setDescription(Description description) {
    m_description = std::move(description);
    // For example, "Settings for button 3".
    setAccessibleName(QStringLiteral("Settings for button ") + QString::number(m_description.index));
}

QAction* OstrelSwitchActionsMenu::addAction(QMenu& menu, const QString& title, std::function<void()> action) {
    m_actions.push_back(std::move(action));
    // The tag is the callback's position, so it matches only while m_actions holds this opening's
    // list.
    return OstrelMenuChoices::addChoice(menu, title, static_cast<int>(m_actions.size() - 1));
}

std::unique_ptr<QMenu> OstrelSwitchActionsMenu::makeMenu() {
    // Tags start again at 0 for each new menu.
    m_actions.clear();
    auto menu = std::make_unique<QMenu>();
    OstrinViewModel* model = m_description.model;
    // Without a model the menu has no items, and any choice finds no callback.
    if (model == nullptr) {
        return menu;
    }
    const std::int64_t source = m_description.index;
    const bool canCopy = m_description.canCopy;

    QMenu* copyTo = menu->addMenu(QStringLiteral("Copy to…"));
    // Without canCopy the whole submenu is disabled, while its items are still built.
    copyTo->menuAction()->setEnabled(canCopy);
    const ZI3UUID currentID = model->currentPreset().id;
    for (const ZI3MIDIPreset& preset : model->availablePresets()) {
        QMenu* presetMenu = copyTo->addMenu(QString::fromStdString(model->displayCode(preset)) +
                                            QStringLiteral(" · ") + QString::fromStdString(preset.name));
        const std::vector<ZI3MIDIPreset>& own = model->userPresets();
        // A preset not found among the user presets gets a note and a separator ahead of its
        // destinations.
        const bool isOwn = std::any_of(own.begin(), own.end(),
                                       [&](const ZI3MIDIPreset& user) { return user.id == preset.id; });
        if (!isOwn) {
            OstrelMenuChoices::addNote(*presetMenu, QStringLiteral("Creates an editable copy"));
            presetMenu->addSeparator();
        }
        const ZI3UUID target = preset.id;
        // Destinations 1 to 9 are offered for every preset.
        for (std::int64_t index = 1; index <= 9; ++index) {
            QAction* item =
                addAction(*presetMenu, QString::fromStdString(model->copyDestinationLabel(preset, index)),
                          [model, source, target, index] { model->copySwitchTo(source, target, index); });
            // The only item disabled is the one that would copy the switch onto itself in the
            // current preset.
            item->setEnabled(!(index == source && target == currentID));
        }
    }
    addAction(*menu, QStringLiteral("Copy settings"), [model, source] {
        model->copySwitch(source);
    })->setEnabled(canCopy);
    // Both paste items stay disabled until something has been copied.
    const bool hasCopy = model->copiedSwitch().has_value();
    addAction(*menu, QStringLiteral("Paste settings"), [model, source] {
        model->pasteSwitch(source, false);
    })->setEnabled(hasCopy);
    addAction(*menu, QStringLiteral("Paste settings + name"), [model, source] {
        model->pasteSwitch(source, true);
    })->setEnabled(hasCopy);
    menu->addSeparator();
    // The reset callback may be empty; choose() then runs nothing.
    addAction(*menu, QStringLiteral("Reset"), m_description.reset);
    // It opens over the dark editor, in the editor's colours, its submenus too.
    OstrelDarkAppearance::adopt(*menu);
    return menu;
}

void OstrelSwitchActionsMenu::choose(const QAction* action) {
    if (!OstrelMenuChoices::isChoice(action)) {
        return;
    }
    bool isNumber = false;
    const int tag = action->data().toInt(&isNumber);
    // A tag that is not a number or lies outside this opening's list is ignored.
    if (!isNumber || tag < 0 || static_cast<std::size_t>(tag) >= m_actions.size()) {
        return;
    }
    // The action may describe this control again; it runs on a copy.
    const std::function<void()> run = m_actions[static_cast<std::size_t>(tag)];
    if (run) {
        run();
    }
}

void OstrelSwitchActionsMenu::open() {
    const std::unique_ptr<QMenu> menu = makeMenu();
    // Unlike the value menu, no item is positioned under the button.
    const QAction* chosen = menu->exec(mapToGlobal(QPoint(0, 0)));
    choose(chosen);
    // Only once the pop-up has returned: Qt announces the hide before the chosen item.
    forgetActions();
}
