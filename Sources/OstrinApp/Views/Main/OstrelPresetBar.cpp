/*
 * Builds the preset bar of the edit column: previous and next buttons, the current preset's
 * glowing code, a name button that opens a picker popup, a reorder button that opens an order
 * popup, a settings menu, and a Dynamic/Static segmented control. Every action is passed on to
 * OstrinViewModel, and the bar changes its own display only in refresh, which runs on the model's
 * current-preset, user-presets and available-presets signals and also refills the order popup
 * while that is open. The picker and order popups and the rename and delete alerts are deleted
 * when closed; each opener checks its member first so only one of each is made.
 */
#include "Main/OstrelPresetBar.h"

#include "Controls/OstrelSegmentedControl.h"
#include "Main/MainWindowText.h"
#include "Main/OstrelPresetPickerRow.h"
#include "Main/PresetNameFit.h"
#include "Model/OstrinViewModel.h"
#include "Model/ZI3PresetGroup.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFittedText.h"
#include "Support/OstrelPlainToolTip.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int barSpacing = 12;
constexpr int horizontalInset = 14;
constexpr int groupControlWidth = 180;
constexpr int pickerWidth = 520;
constexpr int pickerMaximumHeight = 460;
constexpr int orderWidth = 410;
// Wide enough for a name, and for the alert's title in the desktop's title bar.
constexpr int renameFieldMinimumWidth = 260;
constexpr int orderMaximumHeight = 320;
constexpr int channelCount = 16;
constexpr double panelCornerRadius = 12;
constexpr int stepButtonSize = 32;
constexpr int stepSymbolSize = 18;
constexpr double activeChevronSize = 10;
constexpr double activeChevronSpacing = 8;
constexpr int toolSymbolSize = 18;
constexpr int orderArrowSize = 13;
constexpr double codeSize = 28;
constexpr int codeMinimumWidth = 65;
constexpr double codeGlowOpacity = 0.2;
constexpr double codeGlowRadius = 5;
const QColor symbolColor(255, 255, 255, 230);

QString name(const ZI3MIDIPreset& preset) {
    return QString::fromStdString(preset.name);
}

// Chooses the monospaced or the standard design of the system font by the flag.
QFont systemFont(const QPaintDevice& device, double size, QFont::Weight weight, bool monospaced = false) {
    return OstrelFonts::system(size, weight, device,
                               monospaced ? OstrelFonts::Design::monospaced : OstrelFonts::Design::standard);
}

QFrame* popup(QWidget* parent, int width) {
    // Qt::Popup closes the frame when the user clicks outside it, and WA_DeleteOnClose then
    // destroys it, so each opening builds a fresh frame from the current presets.
    auto* frame = new QFrame(parent, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFixedWidth(width);
    // A popup is a window of its own and takes none of the main window's colours: light words on the
    // dark canvas, whatever the desktop's theme.
    frame->setPalette(OstrelDarkAppearance::palette(frame->palette()));
    frame->setAutoFillBackground(true);
    return frame;
}

// The active preset's name, shrunk to fit before it is cut, and the picker's chevron at the right end;
// the whole rectangle takes the click.
class ActivePresetButton final : public QPushButton {
public:
    explicit ActivePresetButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        // With an Ignored horizontal policy the row's stretch, not the 320-pixel hint, sets the
        // width, and the zero minimum width lets the name shrink as far as the bar needs.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override {
        const QFont font = OstrelFonts::system(PresetNameFit::fullSize, QFont::DemiBold, *this);
        // The height is one line of the full-size demibold name font, rounded up.
        return {320, static_cast<int>(std::ceil(QFontMetricsF(font).height()))};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The name gets the width left after the chevron and its gap: a 300-pixel button gives 282
        // pixels of name and a chevron centred at x = 295.
        const double nameWidth = width() - activeChevronSpacing - activeChevronSize;
        const OstrelFittedText name = PresetNameFit::fit(text(), nameWidth, *this);
        // The name dims while the button is held down.
        painter.setPen(isDown() ? QColor(255, 255, 255, 170) : QColor(Qt::white));
        name.draw(painter, QRectF(0, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter);
        OstrelSymbols::paintChevronDown(
            painter, QPointF(width() - activeChevronSize / 2, height() / 2.0),
            {activeChevronSize, QFont::DemiBold, OstrelSystemColor::secondaryLabel()});
        if (hasFocus()) {
            painter.setPen(QPen(withOpacity(OstrelVisualStyle::cyan(), 0.6), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
};

// The current preset's code in cyan with a faint glow of its colour, as the live strip shows the
// current preset, centred in its frame so that the glow has room on either side.
class GlowingCode final : public QLabel {
public:
    explicit GlowingCode(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setFont(systemFont(*this, codeSize, QFont::DemiBold, true));
        setMinimumWidth(codeMinimumWidth);
        QPalette cyan = palette();
        cyan.setColor(QPalette::WindowText, OstrelVisualStyle::cyan());
        setPalette(cyan);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF metrics(font(), this);
        const QRectF area = QRectF(contentsRect());
        // The text's own box, centred in contentsRect, is the area the glow is painted around, and
        // the same box is used to draw the text so glow and letters line up.
        const double textWidth = metrics.horizontalAdvance(text());
        const QRectF textRect(area.center().x() - textWidth / 2, area.center().y() - metrics.height() / 2,
                              textWidth, metrics.height());
        // The glow is the cyan at 20 percent opacity with a radius of 5.
        const OstrelShadow glow{withOpacity(OstrelVisualStyle::cyan(), codeGlowOpacity), codeGlowRadius, {}};
        OstrelShadows::paintWithShadow(painter, textRect, glow, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::TextAntialiasing);
            layer.setFont(font());
            layer.setPen(palette().color(QPalette::WindowText));
            layer.drawText(textRect, Qt::AlignCenter, text());
        });
    }
};

// A borderless tool button showing one of the desktop's symbols.
QToolButton* symbolButton(QToolButton* button, OstrelSymbol symbol, int size, QFont::Weight weight) {
    // The icon is drawn in symbolColor, white at alpha 230.
    button->setIcon(OstrelSymbols::icon(symbol, symbolColor, weight));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    // A style sheet on the button, or on the row it sits in, cuts it off from the window's palette;
    // the face it shows under the pointer must still be dark.
    button->setPalette(OstrelDarkAppearance::palette(button->palette()));
    // Returns the same button, so it can be made and set up in one expression, as the order rows
    // do.
    return button;
}

} // namespace

OstrelPresetBar::OstrelPresetBar(OstrinViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model),
      m_panel(new OstrelPanel(panelCornerRadius, OstrelPanelElevation::elevated, this,
                              OstrelShadowRoom::outside)),
      m_previous(new QPushButton(this)), m_next(new QPushButton(this)), m_code(new GlowingCode(this)),
      m_active(new ActivePresetButton(this)), m_reorder(new QToolButton(this)),
      m_settings(new QToolButton(this)), m_menu(new QMenu(this)),
      m_group(new OstrelSegmentedControl({}, this)) {
    // The panel lies behind the row and takes the bar's whole rectangle; its shadow falls on the edit
    // column around the bar.
    m_panel->lower();
    auto* row = new QHBoxLayout(this);
    row->setSpacing(barSpacing);
    // One loop sets up both step buttons; the label serves as both tooltip and accessible name.
    for (auto [button, label, symbol] :
         {std::tuple{m_previous, QStringLiteral("Previous preset"), OstrelSymbol::chevronLeft},
          std::tuple{m_next, QStringLiteral("Next preset"), OstrelSymbol::chevronRight}}) {
        button->setFixedSize(stepButtonSize, stepButtonSize);
        button->setIcon(OstrelSymbols::icon(symbol, symbolColor, QFont::DemiBold));
        button->setIconSize(QSize(stepSymbolSize, stepSymbolSize));
        button->setToolTip(label);
        button->setAccessibleName(label);
    }
    // Both step buttons go through step, which leaves it to the model to say whether a move is
    // possible.
    connect(m_previous, &QPushButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { step(1); });
    auto* steps = new QHBoxLayout;
    steps->setSpacing(6);
    steps->addWidget(m_previous);
    steps->addWidget(m_next);
    row->addLayout(steps);

    row->addWidget(m_code);

    OstrelPlainToolTip::install(*m_active);
    connect(m_active, &QPushButton::clicked, this, &OstrelPresetBar::togglePicker);
    // Stretch 1: the name button takes all the row's spare width.
    row->addWidget(m_active, 1);

    symbolButton(m_reorder, OstrelSymbol::arrowUpArrowDown, toolSymbolSize, QFont::Normal);
    m_reorder->setToolTip(QStringLiteral("Reorder presets"));
    m_reorder->setAccessibleName(QStringLiteral("Reorder presets"));
    connect(m_reorder, &QToolButton::clicked, this, &OstrelPresetBar::toggleOrderList);
    row->addWidget(m_reorder);

    symbolButton(m_settings, OstrelSymbol::ellipsisCircle, toolSymbolSize, QFont::Normal);
    // The symbol is the whole label: no arrow of the toolkit's own beside it.
    m_settings->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_settings->setToolTip(QStringLiteral("Preset settings"));
    m_settings->setAccessibleName(QStringLiteral("Preset settings"));
    // InstantPopup opens the menu on any click of the button, with no separate arrow part.
    m_settings->setPopupMode(QToolButton::InstantPopup);
    m_settings->setMenu(m_menu);
    QMenu* create = m_menu->addMenu(QStringLiteral("New preset"));
    // The two New preset actions differ only in the group they pass; both give no first argument.
    create->addAction(QStringLiteral("Dynamic"), this,
                      [this] { m_model.createNewPreset(std::nullopt, ZI3PresetGroup::dynamic); });
    create->addAction(QStringLiteral("Static"), this,
                      [this] { m_model.createNewPreset(std::nullopt, ZI3PresetGroup::staticGroup); });
    m_menu->addAction(QStringLiteral("Duplicate"), this, [this] { m_model.duplicateCurrentPreset(); });
    m_menu->addAction(QStringLiteral("Rename…"), this, &OstrelPresetBar::showRename);
    // The Delete action is kept so that refresh can enable it only when the current preset may be
    // deleted.
    m_delete = m_menu->addAction(QStringLiteral("Delete…"), this, &OstrelPresetBar::showDelete);
    m_menu->addSeparator();
    QMenu* channel = m_menu->addMenu(QStringLiteral("MIDI channel"));
    QMenu* defaultChannel = channel->addMenu(QStringLiteral("Default channel"));
    // An action group is exclusive by default, so only one channel can be checked at a time.
    auto* channels = new QActionGroup(defaultChannel);
    for (int number = 1; number <= channelCount; ++number) {
        QAction* action = defaultChannel->addAction(QString::number(number));
        action->setCheckable(true);
        // Each action stores its channel, 1 to 16, so the check marks can be matched to the
        // preset's default channel.
        action->setData(number);
        channels->addAction(action);
        connect(action, &QAction::triggered, this, [this, number] { m_model.setDefaultChannel(number); });
    }
    // The check marks are set from the current preset just before the submenu opens, not kept in
    // step with every change.
    connect(defaultChannel, &QMenu::aboutToShow, this, [this, defaultChannel] {
        for (QAction* action : defaultChannel->actions()) {
            action->setChecked(action->data().toInt() == m_model.currentPreset().defaultChannel);
        }
    });
    channel->addSeparator();
    // Applies the current preset's default channel to every switch.
    channel->addAction(QStringLiteral("Apply to all controls"), this,
                       [this] { m_model.applyChannelToAllSwitches(m_model.currentPreset().defaultChannel); });
    row->addWidget(m_settings);
    // The bar's menus open over the dark window in its colours.
    OstrelDarkAppearance::adopt(*m_menu);

    m_group->setFixedWidth(groupControlWidth);
    row->addWidget(m_group);

    // All three model signals run the same refresh, which rereads everything it shows from the
    // model.
    for (auto changed : {&OstrinViewModel::currentPresetChanged, &OstrinViewModel::userPresetsChanged,
                         &OstrinViewModel::availablePresetsChanged}) {
        connect(&model, changed, this, &OstrelPresetBar::refresh);
    }
    // Called after the row layout exists, since setVerticalInset changes that layout's margins.
    setVerticalInset(14);
    refresh();
}

void OstrelPresetBar::setVerticalInset(double inset) {
    // The inset is truncated to whole pixels: 14.7 gives 14 above and below.
    layout()->setContentsMargins(horizontalInset, int(inset), horizontalInset, int(inset));
}

std::vector<ZI3MIDIPreset> OstrelPresetBar::groupPresets() const {
    // The static group lists the model's full presets; any other group lists its navigation
    // presets. The picker and the order list both show this list.
    return presetGroup(m_model.currentPreset()) == ZI3PresetGroup::staticGroup ? m_model.fullPresets()
                                                                               : m_model.navigationPresets();
}

void OstrelPresetBar::refresh() {
    const ZI3MIDIPreset& current = m_model.currentPreset();
    const bool navigable = m_model.canNavigateManually();
    // Both step buttons follow the model's single answer on manual navigation.
    m_previous->setEnabled(navigable);
    m_next->setEnabled(navigable);
    m_code->setText(QString::fromStdString(m_model.displayCode(current)));
    m_active->setText(name(current));
    m_active->update();
    m_active->setToolTip(name(current));
    m_active->setAccessibleName(QStringLiteral("Active preset: ") + name(current));
    m_delete->setEnabled(m_model.canDeleteCurrentPreset());
    // Segment 0 (Dynamic) is disabled when there are no navigation presets and segment 1 (Static)
    // when there are no full presets; with no full presets the set is {1}.
    std::set<int> disabled;
    if (m_model.navigationPresets().empty()) {
        disabled.insert(0);
    }
    if (m_model.fullPresets().empty()) {
        disabled.insert(1);
    }
    // The whole description is rebuilt on every refresh; its select callback maps index 0 to the
    // dynamic group and any other index to the static group.
    m_group->setDescription({.labels = {QStringLiteral("Dynamic"), QStringLiteral("Static")},
                             .selection = presetGroup(current) == ZI3PresetGroup::staticGroup ? 1 : 0,
                             .accessibilityLabel = QStringLiteral("Preset group"),
                             .disabledSegments = disabled,
                             .select = [this](int index) {
                                 m_model.selectPresetGroup(index == 0 ? ZI3PresetGroup::dynamic
                                                                      : ZI3PresetGroup::staticGroup);
                             }});
    // An open order list is refilled so it shows the presets as they now stand, after a move,
    // rename or deletion.
    if (m_order) {
        fillOrderList();
    }
}

void OstrelPresetBar::step(std::int64_t offset) {
    // When the model gives no target, the click does nothing.
    if (std::optional<ZI3MIDIPreset> target = m_model.manualNavigationTarget(offset)) {
        m_model.selectPreset(*target);
    }
}

void OstrelPresetBar::togglePicker() {
    // A second click on the name closes the open picker instead of opening another.
    if (m_picker) {
        m_picker->close();
        return;
    }
    m_picker = popup(this, pickerWidth);
    auto* outer = new QVBoxLayout(m_picker);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(m_picker);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    OstrelDarkAppearance::adoptScrollBars(*scroll);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    const ZI3UUID currentID = m_model.currentPreset().id;
    for (const ZI3MIDIPreset& preset : groupPresets()) {
        // The current preset's row is marked both through the row's constructor and through its
        // "current" property.
        const bool current = preset.id == currentID;
        auto* row = new OstrelPresetPickerRow(QString::fromStdString(m_model.displayCode(preset)),
                                              name(preset), current, rows);
        row->setFont(systemFont(*row, 18, QFont::Medium));
        row->setCodeFont(systemFont(*row, 16, QFont::DemiBold, true));
        row->setProperty("current", current);
        row->setProperty("presetName", name(preset));
        // The preset is captured by value, so the row selects that preset even if the list changes
        // while the picker is open.
        connect(row, &QPushButton::clicked, this, [this, preset] {
            m_model.selectPreset(preset);
            if (m_picker) {
                m_picker->close();
            }
        });
        column->addWidget(row);
    }
    // Rows keep their own heights at the top when the popup is taller than they need.
    column->addStretch(1);
    scroll->setWidget(rows);
    outer->addWidget(scroll);
    m_picker->setMaximumHeight(pickerMaximumHeight);
    // The popup opens under the name button, its left edge at the button's left edge, in screen
    // coordinates.
    m_picker->move(m_active->mapToGlobal(QPoint(0, m_active->height())));
    m_picker->show();
}

void OstrelPresetBar::toggleOrderList() {
    if (m_order) {
        m_order->close();
        return;
    }
    m_order = popup(this, orderWidth);
    auto* column = new QVBoxLayout(m_order);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Preset order"), m_order);
    title->setFont(systemFont(*title, 13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), m_order);
    connect(done, &QPushButton::clicked, m_order, &QWidget::close);
    header->addWidget(done);
    column->addLayout(header);
    // The hint's visibility is set in fillOrderList: shown only while the current preset is in the
    // dynamic group.
    auto* hint = new QLabel(MainWindowText::orderHint, m_order);
    hint->setObjectName(QStringLiteral("orderHint"));
    column->addWidget(hint);
    auto* scroll = new QScrollArea(m_order);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(orderMaximumHeight);
    OstrelDarkAppearance::adoptScrollBars(*scroll);
    auto* rows = new QWidget;
    // This layout is what fillOrderList empties and refills; its parent widget holds the rows.
    m_orderRows = new QVBoxLayout(rows);
    m_orderRows->setSpacing(6);
    scroll->setWidget(rows);
    column->addWidget(scroll);
    // Filled once here before showing; later fills come from refresh.
    fillOrderList();
    m_order->move(m_reorder->mapToGlobal(QPoint(0, m_reorder->height())));
    m_order->show();
}

void OstrelPresetBar::fillOrderList() {
    // Nothing to fill until the order popup and its rows layout both exist.
    if (!m_order || !m_orderRows) {
        return;
    }
    if (auto* hint = m_order->findChild<QLabel*>(QStringLiteral("orderHint"))) {
        hint->setVisible(presetGroup(m_model.currentPreset()) == ZI3PresetGroup::dynamic);
    }
    QWidget* rows = m_orderRows->parentWidget();
    // The arrow that was just pressed lives in one of these rows: they go once its click is over.
    for (QWidget* old : rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hiding and unparenting takes each row off screen and out of the list at once, while
        // deleteLater frees it only after control returns to the event loop.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    const std::vector<ZI3MIDIPreset> presets = groupPresets();
    const ZI3UUID currentID = m_model.currentPreset().id;
    // The offset decides the arrows: with 3 presets the first row's up arrow and the last row's
    // down arrow are disabled, and a single preset has both disabled.
    for (std::size_t offset = 0; offset < presets.size(); ++offset) {
        const ZI3MIDIPreset& preset = presets[offset];
        auto* row = new QWidget(rows);
        row->setProperty("current", preset.id == currentID);
        // The current preset's row is tinted cyan, the others faintly light.
        row->setObjectName(QStringLiteral("presetOrderRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        // The current preset's row gets cyan at 10 percent opacity, the others white at 4 percent;
        // the colour goes into the style sheet as rgba components.
        const QColor tint = preset.id == currentID ? withOpacity(OstrelVisualStyle::cyan(), 0.1)
                                                   : withOpacity(QColor(Qt::white), 0.04);
        row->setStyleSheet(
            QStringLiteral("QWidget#presetOrderRow { background-color: rgba(%1, %2, %3, %4); "
                           "border-radius: 6px; } QLabel, OstrelPresetNameLines { color: white; } "
                           "QLabel#presetOrderCode { color: %5; }")
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue())
                .arg(tint.alpha())
                .arg(OstrelVisualStyle::cyan().name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        auto* code = new QLabel(QString::fromStdString(m_model.displayCode(preset)), row);
        code->setFont(systemFont(*code, 16, QFont::DemiBold, true));
        code->setObjectName(QStringLiteral("presetOrderCode"));
        line->addWidget(code);
        auto* label = new OstrelPresetNameLines(name(preset), row);
        label->setFont(systemFont(*label, 18, QFont::Medium));
        line->addWidget(label, 1);
        auto* up =
            symbolButton(new QToolButton(row), OstrelSymbol::chevronUp, orderArrowSize, QFont::DemiBold);
        up->setAccessibleName(QStringLiteral("Move ") + name(preset) + QStringLiteral(" earlier"));
        up->setEnabled(offset != 0);
        auto* down =
            symbolButton(new QToolButton(row), OstrelSymbol::chevronDown, orderArrowSize, QFont::DemiBold);
        down->setAccessibleName(QStringLiteral("Move ") + name(preset) + QStringLiteral(" later"));
        down->setEnabled(offset + 1 != presets.size());
        // The preset's id is captured, not its offset, so a move always targets that preset; the
        // model's change signals then run refresh, which refills this list.
        const ZI3UUID id = preset.id;
        connect(up, &QToolButton::clicked, this, [this, id] { m_model.movePreset(id, -1); });
        connect(down, &QToolButton::clicked, this, [this, id] { m_model.movePreset(id, 1); });
        line->addWidget(up);
        line->addWidget(down);
        m_orderRows->addWidget(row);
        row->show();
    }
}

void OstrelPresetBar::showRename() {
    // Only one rename alert at a time; a second request while one is open is ignored.
    if (m_renameAlert) {
        return;
    }
    m_renameAlert = new QInputDialog(this);
    m_renameAlert->setWindowTitle(MainWindowText::renameTitle);
    // The field always starts from the name as it is now.
    m_renameAlert->setTextValue(name(m_model.currentPreset()));
    m_renameAlert->setOkButtonText(MainWindowText::save);
    m_renameAlert->setCancelButtonText(MainWindowText::cancel);
    // The title says it all: the dialog's line above the field stays empty and takes no room.
    m_renameAlert->setLabelText(QString());
    // The dialog's first QLabel child is taken to be its prompt line and hidden.
    if (auto* label = m_renameAlert->findChild<QLabel*>()) {
        label->hide();
    }
    if (auto* field = m_renameAlert->findChild<QLineEdit*>()) {
        field->setPlaceholderText(MainWindowText::presetNamePlaceholder);
        field->setMinimumWidth(renameFieldMinimumWidth);
    }
    // Deleted on close and opened with open(), so the alert is modal to this window without
    // blocking the caller.
    m_renameAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_renameAlert->setWindowModality(Qt::WindowModal);
    OstrelDarkAppearance::adopt(*m_renameAlert);
    // Fires only when the name is accepted, and renames whatever preset is current at that moment.
    connect(m_renameAlert, &QInputDialog::textValueSelected, this,
            [this](const QString& text) { m_model.renameCurrentPreset(text.toStdString()); });
    m_renameAlert->open();
}

void OstrelPresetBar::showDelete() {
    // Ignored while an alert is already open or while the current preset may not be deleted.
    if (m_deleteAlert || !m_model.canDeleteCurrentPreset()) {
        return;
    }
    // The preset is stored when the alert opens, so the message names the one that will be
    // deleted.
    m_deletionTarget = m_model.currentPreset();
    m_deleteAlert = new QMessageBox(QMessageBox::Warning, MainWindowText::deleteTitle,
                                    MainWindowText::deleteTitle, QMessageBox::NoButton, this);
    m_deleteAlert->setInformativeText(MainWindowText::deleteMessage(name(*m_deletionTarget)));
    // The message holds the preset's name, which comes from a file: words only, never markup or links.
    if (auto* message = m_deleteAlert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setTextFormat(Qt::PlainText);
        message->setOpenExternalLinks(false);
    }
    QPushButton* cancel = m_deleteAlert->addButton(MainWindowText::cancel, QMessageBox::RejectRole);
    QPushButton* remove =
        m_deleteAlert->addButton(MainWindowText::deleteButton, QMessageBox::DestructiveRole);
    // Return must never delete: Cancel is the default button.
    m_deleteAlert->setDefaultButton(cancel);
    m_deleteAlert->setEscapeButton(cancel);
    // The id is captured, so Delete removes the preset named in the message even if the current
    // preset changes while the alert is open.
    const ZI3UUID id = m_deletionTarget->id;
    // Only the Delete button deletes; Cancel and Escape just close the alert.
    connect(remove, &QPushButton::clicked, this, [this, id] { m_model.deletePreset(id); });
    m_deleteAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_deleteAlert->setWindowModality(Qt::WindowModal);
    OstrelDarkAppearance::adopt(*m_deleteAlert);
    m_deleteAlert->open();
}

void OstrelPresetBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the background panel covering the bar's whole rectangle as the bar is resized.
    m_panel->setGeometry(rect());
}
