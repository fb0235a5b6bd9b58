/*
 * Builds the main window's live page and edit page in a stacked layout and keeps them in step with
 * the view model, the MIDI service manager and the always-on-top setting. The constructor builds
 * both pages, connects model and service signals to refresh methods, then runs each refresh once
 * so the first frame already shows the current state. The edit page's size moves in a loop: the
 * column's measured height goes to the window configuration, which reports back the height
 * available. That height picks the edit layout, which can swap the editor and change the measured
 * height again; the tolerance on measurements lets the loop settle. Live toolbars are re-fitted
 * from their parts' widths on each resize and on each status change. A kept pointer allows at most
 * one alert of each kind.
 */
#include "Main/MainWindowView.h"

#include "Controls/OstrelResetControl.h"
#include "Controls/OstrelSegmentedControl.h"
#include "Controls/OstrelToolbarButton.h"
#include "Editor/CalibrationWizardView.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Live/PerformancePedalView.h"
#include "Main/MIDIConnectionLight.h"
#include "Main/MainWindowText.h"
#include "Main/OstrelMonitorPanel.h"
#include "Main/OstrelPresetBar.h"
#include "Main/OstrelServiceControl.h"
#include "Main/ServiceControlState.h"
#include "Main/StorageBannerContent.h"
#include "Model/OstrinViewModel.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelShellText.h"
#include "Shell/RigWindowConfiguration.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"
#include "Style/OstrelWordmarkView.h"
#include "Support/OstrelPlainToolTip.h"
#include "Support/OstrelWrappingLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// One colour for every banner's wash, outline, symbol and text, and for the label of the
// borderless live error banner.
const QColor orange(255, 149, 0);
constexpr int headerHeight = 40;
constexpr int headerSpacing = 14;
constexpr int wideToolbarSpacing = 12;
constexpr int compactToolbarSpacing = 4;
// Between a toolbar's rows, when the reset control moves to a second one.
constexpr int toolbarRowSpacing = 4;
constexpr int modeControlWidth = 190;
constexpr int pencilSize = 11;
constexpr double toolbarFontSize = 10;
constexpr int connectionLightDiameter = 12;
constexpr int bannerSymbolSize = 14;
// The desktop's caption and callout text styles.
constexpr double captionSize = 10;
constexpr double calloutSize = 12;

// An absent value becomes an empty string; the error label is only set this way while its banner's
// visibility follows the same optional.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// Keeps absence distinct from an empty string, which StorageBannerContent::decide receives as is.
std::optional<QString> optionalText(const std::optional<std::string>& value) {
    return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
}

// Both roles are set, so the same helper colours a label's text and a check box's or button's
// title.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// A banner's text: plain, and wrapped wherever it must, so that a long word of a path or of another
// program's error never pushes the banner's buttons out of the window.
QLabel* bannerText(QWidget* parent) {
    auto* label = new OstrelWrappingLabel(parent);
    label->setObjectName(QStringLiteral("bannerText"));
    return label;
}

// A symbol of the desktop's set at a fixed size, as a banner's label shows it before its text.
class SymbolMark final : public QWidget {
public:
    // The widget is two pixels larger than the symbol, and the paint subtracts them again, so the
    // symbol is drawn at `size` with a pixel of room on each side.
    SymbolMark(OstrelSymbol symbol, const QColor& color, int size, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_color(color) {
        setFixedSize(size + 2, size + 2);
        // Clicks pass through to the banner underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        OstrelSymbols::paint(painter, m_symbol, QRectF(rect()).center(),
                             {static_cast<double>(width() - 2), QFont::Normal, m_color});
    }

private:
    OstrelSymbol m_symbol;
    QColor m_color;
};

// A rounded orange wash behind a banner; the edit banner is outlined as well.
class BannerBackground final : public QWidget {
public:
    BannerBackground(bool outlined, QWidget* parent) : QWidget(parent), m_outlined(outlined) {}

protected:
    // The wash is the orange at 10 % alpha and the outline at 28 %.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = orange;
        fill.setAlphaF(0.1);
        QColor stroke = orange;
        stroke.setAlphaF(0.28);
        painter.setPen(m_outlined ? QPen(stroke, 1) : Qt::NoPen);
        painter.setBrush(fill);
        // Inset by half a pixel so the one-pixel outline falls on pixel centres inside the widget;
        // the corner radius is 8.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    bool m_outlined;
};

} // namespace

MainWindowView::MainWindowView(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop,
                               MIDIServiceManager& service, std::shared_ptr<TimerScheduler> timers,
                               StorageCommands storage, QWidget* parent)
    : QWidget(parent), m_model(model), m_alwaysOnTop(alwaysOnTop), m_service(service),
      m_storage(std::move(storage)),
      m_configuration(new RigWindowConfiguration(this, OstrelShellText::mainWindowTitle, std::move(timers))),
      m_stack(new QStackedLayout(this)) {
    // Dark controls on the dark canvas, whatever the desktop's theme.
    setPalette(OstrelDarkAppearance::palette(palette()));
    // Both pages are built before any signal is connected: makeEditContent creates m_monitor,
    // m_editor and m_mode, which the connections and refreshes below use.
    m_live = makeLiveContent();
    m_edit = makeEditContent();
    // The window's minimum size is the window configuration's; the layouts adapt to whatever they are
    // given, so their own minimum sizes must not push the window wider than the narrow layouts' bounds.
    for (QWidget* page : {m_live, m_edit}) {
        // Ignored lets the stack take whatever size the window gives, regardless of each page's
        // own hints.
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_stack->addWidget(page);
    }
    m_calibration = std::make_unique<CalibrationWizardPresenter>(model, *this);

    connect(&model, &OstrinViewModel::isEditingChanged, this, &MainWindowView::showMode);
    for (auto changed :
         {&OstrinViewModel::midiServiceNeedsUpdateChanged, &OstrinViewModel::restartingMIDIChanged}) {
        connect(&model, changed, this, &MainWindowView::refreshService);
    }
    // A status change can change the service controls' titles and widths, and refreshService
    // re-fits the toolbars afterwards.
    connect(&service, &MIDIServiceManager::statusChanged, this, &MainWindowView::refreshService);
    // The reset control's titles change its width ("Recalling…"); its own refresh comes first.
    for (auto changed :
         {&OstrinViewModel::recallingSavedChanged, &OstrinViewModel::resettingTogglesChanged}) {
        connect(&model, changed, this, &MainWindowView::arrangeToolbars);
    }
    // Busy affects both the service controls and the banners' update buttons, which are disabled
    // while the service works.
    connect(&service, &MIDIServiceManager::busyChanged, this, [this] {
        refreshService();
        refreshBanners();
    });
    // Unlike the other service signals, a new error message may also open the error alert.
    connect(&service, &MIDIServiceManager::errorMessageChanged, this, &MainWindowView::serviceErrorChanged);
    for (auto changed : {&OstrinViewModel::storageErrorChanged, &OstrinViewModel::documentsWarningChanged,
                         &OstrinViewModel::storageLockedChanged, &OstrinViewModel::serviceErrorChanged,
                         &OstrinViewModel::midiOutputErrorChanged, &OstrinViewModel::appErrorChanged,
                         &OstrinViewModel::midiServiceNeedsUpdateChanged}) {
        connect(&model, changed, this, &MainWindowView::refreshBanners);
    }
    connect(&model, &OstrinViewModel::connectionStateChanged, this, &MainWindowView::refreshConnection);
    // The service's status is looked at again whenever the link to it comes or goes.
    connect(&model, &OstrinViewModel::serviceConnectedChanged, &service, &MIDIServiceManager::refresh);
    connect(&model, &OstrinViewModel::navigationWarningChanged, this, &MainWindowView::showNavigationWarning);
    connect(&alwaysOnTop, &OstrelAlwaysOnTopSetting::changed, this, [this] {
        refreshAlwaysOnTop();
        configureWindow();
    });
    // Each return to the active application state asks the service manager for its status again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            m_service.refresh();
        }
    });
    // Expanding or collapsing the monitor changes what the window configuration must fit.
    connect(m_monitor, &OstrelMonitorPanel::expandedChanged, this, &MainWindowView::configureWindow);

    // Initial state. An error message already present at construction is only marked on the
    // control here; the alert opens on a later change of the message.
    refreshService();
    refreshBanners();
    refreshConnection();
    refreshAlwaysOnTop();
    m_hadServiceError = service.errorMessage().has_value();
    // showMode also runs configureWindow, and the edit layout is applied from the available height
    // as it stands at this point.
    showMode();
    applyEditLayout();
    showNavigationWarning();
}

MainWindowView::~MainWindowView() = default;

QWidget* MainWindowView::makeLiveContent() {
    auto* content = new QWidget(this);
    m_liveColumn = new QVBoxLayout(content);
    m_liveColumn->setSpacing(int(m_liveLayout.spacing));
    // Both toolbars always exist; applyLiveLayout shows the one the width calls for and hides the
    // other.
    makeLiveToolbar(m_wide, false);
    makeLiveToolbar(m_compact, true);
    m_liveColumn->addWidget(m_wide.bar);
    m_liveColumn->addWidget(m_compact.bar);
    // The banners are made without a parent and adopted by the page here.
    m_liveStorage = makeStorageBanner(m_liveStorageText, m_liveStorageButtons);
    m_liveStorage->setParent(content);
    m_liveColumn->addWidget(m_liveStorage);
    m_liveError = makeErrorBanner(false, m_liveErrorText, m_liveUpdate);
    m_liveError->setParent(content);
    m_liveColumn->addWidget(m_liveError);
    m_pedal = new PerformancePedalView(m_model, false, OstrelAnimationClock::system(), content);
    // Stretch 1 gives the pedal all the height the toolbar and banners leave.
    m_liveColumn->addWidget(m_pedal, 1);
    content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(content, &QWidget::customContextMenuRequested, this, [this, content](const QPoint& point) {
        // exec runs the menu synchronously, so the unique_ptr destroys it as soon as the lambda
        // returns.
        std::unique_ptr<QMenu> menu = makeContextMenu();
        menu->exec(content->mapToGlobal(point));
    });
    return content;
}

std::unique_ptr<QMenu> MainWindowView::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->addAction(MainWindowText::editMode, this, [this] { m_model.setEditing(true); });
    QAction* top = menu->addAction(MainWindowText::alwaysOnTop);
    top->setCheckable(true);
    // The check mark is read when the menu is built, so a menu opened after a change elsewhere
    // already shows it.
    top->setChecked(m_alwaysOnTop.value());
    connect(top, &QAction::toggled, this, [this](bool on) { m_alwaysOnTop.setValue(on); });
    // The window's own menu is as dark as the window.
    OstrelDarkAppearance::adopt(*menu);
    return menu;
}

QCheckBox* MainWindowView::makeAlwaysOnTopSwitch(const QString& title) {
    // Made without a parent; the toolbar's or header's layout reparents it. Its tooltip and
    // accessible name stay "Always on Top" even while its title reads "Top".
    auto* toggle = new QCheckBox(title);
    toggle->setToolTip(MainWindowText::alwaysOnTop);
    toggle->setAccessibleName(MainWindowText::alwaysOnTop);
    setTextColor(toggle, Qt::white);
    // The setting's changed signal comes back through refreshAlwaysOnTop, which blocks this signal
    // while it sets the box.
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_alwaysOnTop.setValue(on); });
    return toggle;
}

OstrelServiceControl* MainWindowView::makeServiceControl(bool compact) {
    auto* control = new OstrelServiceControl;
    // refreshService reads this property to decide each control's state for its density.
    control->setProperty("compact", compact);
    connect(control, &OstrelServiceControl::actionTriggered, this,
            [this](ServiceControlState::Action action) {
                switch (action) {
                case ServiceControlState::Action::enable:
                    // The same "enable" command as the error banners' update button.
                    m_service.run(QStringLiteral("enable"));
                    break;
                case ServiceControlState::Action::restart:
                    m_model.restartMIDIService();
                    break;
                case ServiceControlState::Action::showRepair:
                    showRepair();
                    break;
                case ServiceControlState::Action::none:
                    break;
                }
            });
    connect(control, &OstrelServiceControl::errorButtonClicked, this, &MainWindowView::showServiceError);
    return control;
}

void MainWindowView::makeLiveToolbar(LiveToolbar& toolbar, bool compact) {
    // The bar is made without a parent; adding it to the live column reparents it.
    toolbar.bar = new QWidget;
    auto* rows = new QVBoxLayout(toolbar.bar);
    // These margins, together with the live inset, are subtracted from the width in
    // arrangeToolbar.
    rows->setContentsMargins(compact ? QMargins() : QMargins(10, 5, 10, 5));
    rows->setSpacing(toolbarRowSpacing);
    const int spacing = compact ? compactToolbarSpacing : wideToolbarSpacing;
    toolbar.firstRow = new QHBoxLayout;
    toolbar.firstRow->setSpacing(spacing);
    rows->addLayout(toolbar.firstRow);
    toolbar.secondRow = new QHBoxLayout;
    toolbar.secondRow->setSpacing(spacing);
    // The reset control, when it moves here, keeps to the leading edge, under the status.
    toolbar.secondRow->addStretch(1);
    rows->addLayout(toolbar.secondRow);
    toolbar.bar->setFont(OstrelFonts::system(toolbarFontSize, QFont::Medium, *toolbar.bar));
    if (compact) {
        // The compact lamp joins m_lamps so that refreshConnection drives it; the wide toolbar's
        // light is driven separately through m_connectionLight.
        auto* lamp = new OstrelStatusLight(OstrelVisualStyle::green(), false, 7);
        lamp->setAccessibleName(QStringLiteral("MIDI connection"));
        lamp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        OstrelPlainToolTip::install(*lamp);
        m_lamps << lamp;
        toolbar.lamp = lamp;
    } else {
        m_connectionLight =
            new MIDIConnectionLight(connectionLightDiameter, OstrelAnimationClock::system(), toolbar.bar);
        OstrelPlainToolTip::install(*m_connectionLight);
        toolbar.lamp = m_connectionLight;
    }
    // The first row's order is lamp, status, reset control, stretch, switch, Edit. arrangeToolbar
    // reinserts the reset control at index 2 and relies on that order.
    toolbar.firstRow->addWidget(toolbar.lamp);
    toolbar.service = makeServiceControl(compact);
    toolbar.firstRow->addWidget(toolbar.service);
    toolbar.resetControl = new OstrelResetControl(m_model);
    toolbar.firstRow->addWidget(toolbar.resetControl);
    toolbar.firstRow->addStretch(1);
    toolbar.alwaysOnTop = makeAlwaysOnTopSwitch(MainWindowText::alwaysOnTop);
    toolbar.firstRow->addWidget(toolbar.alwaysOnTop);
    toolbar.edit = new OstrelToolbarButton(MainWindowText::edit);
    // The compact button shows only "Edit"; its tooltip and accessible name give the full "Edit
    // Mode". The wide button shows the pencil icon instead.
    if (compact) {
        toolbar.edit->setToolTip(MainWindowText::editMode);
        toolbar.edit->setAccessibleName(MainWindowText::editMode);
    } else {
        toolbar.edit->setIcon(OstrelSymbols::icon(OstrelSymbol::pencil, Qt::white));
        toolbar.edit->setIconSize(QSize(pencilSize, pencilSize));
    }
    connect(toolbar.edit, &QPushButton::clicked, this, [this] { m_model.setEditing(true); });
    toolbar.firstRow->addWidget(toolbar.edit);
}

// The header appears only on the edit page. Its lamp joins m_lamps, and its service control is
// refreshed with the toolbars'. Its reset control and switch are never re-fitted, since the edit
// column has fixed horizontal insets.
QWidget* MainWindowView::makeHeader() {
    auto* header = new QWidget;
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(headerSpacing);
    row->addWidget(new OstrelWordmarkView(30, true));
    auto* lamp = new OstrelStatusLight(OstrelVisualStyle::green(), false, 14);
    lamp->setAccessibleName(QStringLiteral("Pedal connection"));
    lamp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    OstrelPlainToolTip::install(*lamp);
    m_lamps << lamp;
    row->addWidget(lamp);
    m_headerService = makeServiceControl(false);
    row->addWidget(m_headerService);
    row->addWidget(new OstrelResetControl(m_model));
    // Twelve points on top of the header's spacing before the flexible gap.
    row->addSpacing(12);
    row->addStretch(1);
    m_headerTop = makeAlwaysOnTopSwitch(MainWindowText::alwaysOnTop);
    row->addWidget(m_headerTop);
    // Segment 1 is Edit, so selecting it turns editing on and segment 0 turns it off.
    m_mode = new OstrelSegmentedControl({.labels = {QStringLiteral("Live"), QStringLiteral("Edit")},
                                         .accessibilityLabel = QStringLiteral("Mode"),
                                         .disabledSegments = {},
                                         .select = [this](int index) { m_model.setEditing(index == 1); }});
    m_mode->setFixedWidth(modeControlWidth);
    row->addWidget(m_mode);
    return header;
}

QWidget* MainWindowView::makeStorageBanner(QLabel*& label, QWidget*& buttons) {
    // Made without a parent; the caller adopts it or adds it to a layout.
    auto* banner = new BannerBackground(false, nullptr);
    // Text and buttons alike.
    banner->setFont(OstrelFonts::system(captionSize, QFont::Normal, *banner));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(
        new SymbolMark(OstrelSymbol::externaldriveBadgeExclamationmark, orange, bannerSymbolSize, banner), 0,
        Qt::AlignTop);
    label = bannerText(banner);
    // Top alignment keeps a wrapped message level with the symbol and the buttons, which are also
    // aligned to the top.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(label, orange);
    row->addWidget(label, 1, Qt::AlignTop);
    // Left empty here; refreshBanners fills it with one button per action.
    buttons = new QWidget(banner);
    new QVBoxLayout(buttons);
    buttons->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buttons, 0, Qt::AlignTop);
    return banner;
}

QWidget* MainWindowView::makeErrorBanner(bool edit, QLabel*& label, QPushButton*& update) {
    // The live error banner is a plain, borderless widget with no vertical margins and no symbol,
    // so it sits tight in the live column; the edit one gets the outlined wash and the warning
    // symbol.
    QWidget* banner = edit ? new BannerBackground(true, nullptr) : new QWidget;
    if (edit) {
        // Text and buttons alike; the live banner's buttons keep the toolbar's small size.
        banner->setFont(OstrelFonts::system(calloutSize, QFont::Normal, *banner));
    }
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, edit ? 10 : 0, 10, edit ? 10 : 0);
    if (edit) {
        row->addWidget(
            new SymbolMark(OstrelSymbol::exclamationmarkTriangle, orange, bannerSymbolSize, banner));
    }
    label = bannerText(banner);
    setTextColor(label, orange);
    if (!edit) {
        label->setFont(OstrelFonts::system(captionSize, QFont::Normal, *label));
    }
    row->addWidget(label, 1);
    update = new QPushButton(MainWindowText::updateMIDI, banner);
    connect(update, &QPushButton::clicked, this, [this] { m_service.run(QStringLiteral("enable")); });
    row->addWidget(update);
    auto* dismiss = new QPushButton(MainWindowText::dismiss, banner);
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model.dismissOperationErrors(); });
    row->addWidget(dismiss);
    return banner;
}

QWidget* MainWindowView::makeEditContent() {
    // The scroll area is the edit page itself; the canvas inside it holds the width-capped column.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    OstrelDarkAppearance::adoptScrollBars(*m_scroll);
    auto* canvas = new QWidget;
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    // The column draws its panels, whose shadows fall on their neighbours.
    m_editColumnWidget = new OstrelPanelHost(canvas);
    // The column never grows wider than 1120, however wide the window.
    m_editColumnWidget->setMaximumWidth(int(MainWindowLayout::editColumnMaximumWidth));
    centre->addWidget(m_editColumnWidget);
    m_editColumn = new QVBoxLayout(m_editColumnWidget);
    m_editColumn->addWidget(makeHeader());
    m_presetBar = new OstrelPresetBar(m_model);
    m_editColumn->addWidget(m_presetBar);
    m_editStorage = makeStorageBanner(m_editStorageText, m_editStorageButtons);
    m_editColumn->addWidget(m_editStorage);
    m_editError = makeErrorBanner(true, m_editErrorText, m_editUpdate);
    m_editColumn->addWidget(m_editError);
    m_editor = new RigKontrolVisualizerView(m_model, false);
    m_editColumn->addWidget(m_editor);
    m_monitor = new OstrelMonitorPanel(m_model.liveState(), false);
    m_editColumn->addWidget(m_monitor);
    // The trailing stretch keeps the panels at the top when the viewport is taller than they are.
    m_editColumn->addStretch(1);
    // The filter measures the column's natural height; see eventFilter.
    m_editColumnWidget->installEventFilter(this);
    m_scroll->setWidget(canvas);
    // The scroll area fills its page; the canvas gradient behind it shows through.
    canvas->setAutoFillBackground(false);
    return m_scroll;
}

void MainWindowView::showMode() {
    const bool editing = m_model.isEditing();
    m_stack->setCurrentWidget(editing ? m_edit : m_live);
    // The editor takes pointer input only while editing.
    m_editor->setEnabled(editing);
    // Null-checked although makeEditContent runs first. The whole description is set again, since
    // its selection has to follow the model.
    if (m_mode) {
        m_mode->setDescription({.labels = {QStringLiteral("Live"), QStringLiteral("Edit")},
                                .selection = editing ? 1 : 0,
                                .accessibilityLabel = QStringLiteral("Mode"),
                                .disabledSegments = {},
                                .select = [this](int index) { m_model.setEditing(index == 1); }});
    }
    configureWindow();
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The live layout is chosen from the whole view's size on every resize, even while the edit
    // page is shown, so switching pages finds it current.
    applyLiveLayout();
}

void MainWindowView::applyLiveLayout() {
    m_liveLayout = MainWindowLayout::liveLayout(width(), height());
    const bool wide = m_liveLayout.toolbar == MainWindowLayout::LiveToolbar::wide;
    m_wide.bar->setVisible(wide);
    m_compact.bar->setVisible(!wide);
    const int inset = int(m_liveLayout.inset);
    m_liveColumn->setContentsMargins(inset, inset, inset, inset);
    // setCompact is only called when the pedal's density actually changes.
    if (m_pedal->isCompact() != m_liveLayout.compactPedal) {
        m_pedal->setCompact(m_liveLayout.compactPedal);
    }
    arrangeToolbars();
}

void MainWindowView::arrangeToolbars() {
    arrangeToolbar(m_wide, false);
    arrangeToolbar(m_compact, m_liveLayout.shortLabel);
}

void MainWindowView::arrangeToolbar(LiveToolbar& toolbar, bool shortSwitchTitle) {
    // Worked out from the parts' own widths and the window's width alone, whichever changed last, so
    // that the toolbar is the same whatever order the status and the size came in.
    const QMargins margins = toolbar.bar->layout()->contentsMargins();
    // For example, a 600-wide window is narrow, so the inset is 5 and the compact bar has no
    // margins: the room is 590. An 800-wide window gives 800 − 20 − 20 = 760 for the wide bar.
    const double room = width() - 2 * m_liveLayout.inset - margins.left() - margins.right();
    const QFontMetrics metrics(toolbar.alwaysOnTop->font());
    const auto titleWidth = [&metrics](const QString& title) {
        // TextShowMnemonic measures the title as a check box draws it, with any ampersand handled
        // as a mnemonic.
        return metrics.size(Qt::TextShowMnemonic, title).width();
    };
    // A switch is its box and its title: the same box with the other title.
    const int switchBox = toolbar.alwaysOnTop->sizeHint().width() - titleWidth(toolbar.alwaysOnTop->text());
    const MainWindowLayout::ToolbarParts parts{
        .lamp = double(toolbar.lamp->sizeHint().width()),
        .status = double(toolbar.service->sizeHint().width()),
        .resetControl = double(toolbar.resetControl->sizeHint().width()),
        .fullSwitch = double(switchBox + titleWidth(MainWindowText::alwaysOnTop)),
        .shortSwitch = double(switchBox + titleWidth(MainWindowText::top)),
        .edit = double(toolbar.edit->sizeHint().width()),
        .spacing = double(toolbar.firstRow->spacing())};
    const MainWindowLayout::ToolbarArrangement arrangement =
        MainWindowLayout::arrangeToolbar(room, parts, shortSwitchTitle);
    toolbar.alwaysOnTop->setText(arrangement.shortSwitchTitle ? MainWindowText::top
                                                              : MainWindowText::alwaysOnTop);
    // A maximum is set only when the status is cut; otherwise it is lifted, so an earlier cut
    // never lingers after the window widens.
    toolbar.service->setMaximumWidth(arrangement.statusWidth < parts.status ? int(arrangement.statusWidth)
                                                                            : QWIDGETSIZE_MAX);
    // The reset control moves only when its row changes, compared with the arrangement stored from
    // the previous run.
    if (arrangement.resetControlBelow != toolbar.arrangement.resetControlBelow) {
        QHBoxLayout* from = arrangement.resetControlBelow ? toolbar.firstRow : toolbar.secondRow;
        from->removeWidget(toolbar.resetControl);
        if (arrangement.resetControlBelow) {
            toolbar.secondRow->insertWidget(0, toolbar.resetControl);
        } else {
            // After the lamp and the status, where the row has it.
            toolbar.firstRow->insertWidget(2, toolbar.resetControl);
        }
    }
    toolbar.arrangement = arrangement;
}

void MainWindowView::applyEditLayout() {
    m_editLayout = MainWindowLayout::editLayout(m_availableEditHeight);
    m_editColumn->setSpacing(int(m_editLayout.spacing));
    m_editColumn->setContentsMargins(int(MainWindowLayout::editHorizontalInset), int(m_editLayout.topInset),
                                     int(MainWindowLayout::editHorizontalInset),
                                     int(m_editLayout.bottomInset));
    // The editor is only rebuilt when the density changes; a height change alone goes through
    // setHeight below.
    if (m_editor->compact() != m_editLayout.compact) {
        // The editor's cells are built for one density: a new editor takes the old one's place.
        const int index = m_editColumn->indexOf(m_editor);
        auto* editor = new RigKontrolVisualizerView(m_model, m_editLayout.compact, m_editLayout.editorHeight);
        // The new editor takes over the old one's enabled state, which showMode ties to editing.
        editor->setEnabled(m_editor->isEnabled());
        m_editColumn->insertWidget(index, editor);
        // Shown now, not on the later turn a layout leaves it to: the column must never be measured,
        // nor the window sized or drawn, without its editor.
        editor->show();
        m_editColumn->removeWidget(m_editor);
        m_editor->hide();
        // The old editor is hidden and out of the layout at once; its deletion is left to the
        // event loop.
        m_editor->deleteLater();
        m_editor = editor;
    }
    // Applied on every call. In the roomy layout editorHeight is empty, which the editor receives
    // as no fixed height.
    m_editor->setHeight(m_editLayout.editorHeight);
    m_presetBar->setVerticalInset(m_editLayout.presetBarVerticalInset);
}

void MainWindowView::setMeasuredEditHeight(double height) {
    // For example, with 600 kept, a measured 600.8 is ignored while 601.5 replaces it and
    // reconfigures the window.
    if (!MainWindowLayout::editHeightChanged(m_editContentHeight, height)) {
        return;
    }
    m_editContentHeight = height;
    configureWindow();
}

void MainWindowView::setAvailableEditHeight(double height) {
    // An unchanged height skips the layout pass entirely; otherwise the reported height could
    // re-apply the layout on each call.
    if (height == m_availableEditHeight) {
        return;
    }
    m_availableEditHeight = height;
    applyEditLayout();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
    // The column's natural height, measured whenever its layout settles, sizes the window in edit mode.
    if (watched == m_editColumnWidget &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // The layout's size hint is the column's natural height, whatever the scroll area
        // currently shows.
        setMeasuredEditHeight(m_editColumn->sizeHint().height());
    }
    // The event is only watched, never consumed, so the column still handles it.
    return QWidget::eventFilter(watched, event);
}

void MainWindowView::configureWindow() {
    // The configuration reports the available edit height through the callback. The QPointer makes
    // that callback do nothing if this view has been destroyed before it runs.
    m_configuration->update({.editing = m_model.isEditing(),
                             .floating = m_alwaysOnTop.value(),
                             .monitorExpanded = m_monitor && m_monitor->isExpanded(),
                             .editContentHeight = m_editContentHeight},
                            [self = QPointer<MainWindowView>(this)](double height) {
                                if (self) {
                                    self->setAvailableEditHeight(height);
                                }
                            });
}

void MainWindowView::refreshService() {
    // The three controls get the same inputs and differ only in the compact flag each carries.
    for (OstrelServiceControl* control : {m_headerService, m_wide.service, m_compact.service}) {
        const ServiceControlState state =
            ServiceControlState::decide({.busy = m_service.isBusy(),
                                         .needsUpdate = m_model.midiServiceNeedsUpdate(),
                                         .status = m_service.status(),
                                         .restarting = m_model.restartingMIDI(),
                                         .compact = control->property("compact").toBool()});
        control->setState(state, m_service.errorMessage().has_value());
    }
    // A new state can change a control's title and so its width, and the toolbars are re-fitted
    // from it.
    arrangeToolbars();
}

void MainWindowView::serviceErrorChanged() {
    refreshService();
    const bool hasError = m_service.errorMessage().has_value();
    // A new text opens the alert by itself; the error button opens it again while the text remains.
    if (hasError) {
        // When an alert is already open, this only replaces its text.
        showServiceError();
    }
    m_hadServiceError = hasError;
}

void MainWindowView::showServiceError() {
    if (m_serviceErrorAlert) {
        m_serviceErrorAlert->setText(m_service.errorMessage().value_or(QString()));
        return;
    }
    m_serviceErrorAlert =
        new QMessageBox(QMessageBox::Warning, MainWindowText::serviceErrorTitle,
                        m_service.errorMessage().value_or(QString()), QMessageBox::Ok, this);
    // The installer's words, shown as they are: never markup or links.
    m_serviceErrorAlert->setTextFormat(Qt::PlainText);
    // Opened window-modal with open(), which returns at once; the alert deletes itself when
    // closed.
    m_serviceErrorAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_serviceErrorAlert->setWindowModality(Qt::WindowModal);
    OstrelDarkAppearance::adopt(*m_serviceErrorAlert);
    // Let go as it closes, not when it is deleted later: a new error must open an alert of its own.
    QMessageBox* alert = m_serviceErrorAlert;
    // The comparison makes a late finished signal from an older alert leave a newer alert's
    // pointer alone.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_serviceErrorAlert == alert) {
            m_serviceErrorAlert = nullptr;
        }
    });
    m_serviceErrorAlert->open();
}

void MainWindowView::showRepair() {
    // A second request while the confirmation is up does nothing.
    if (m_repairAlert) {
        return;
    }
    m_repairAlert = new QMessageBox(QMessageBox::Question, MainWindowText::repairTitle,
                                    MainWindowText::repairTitle, QMessageBox::NoButton, this);
    m_repairAlert->setInformativeText(MainWindowText::repairMessage);
    m_repairAlert->addButton(MainWindowText::cancel, QMessageBox::RejectRole);
    QPushButton* repair = m_repairAlert->addButton(MainWindowText::repairMIDI, QMessageBox::AcceptRole);
    // Return confirms whatever order the platform gives the buttons; the password prompt follows anyway.
    m_repairAlert->setDefaultButton(repair);
    // Only the repair button runs a command; Cancel just closes the alert.
    connect(repair, &QPushButton::clicked, this, [this] { m_service.run(QStringLiteral("repair")); });
    m_repairAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_repairAlert->setWindowModality(Qt::WindowModal);
    OstrelDarkAppearance::adopt(*m_repairAlert);
    m_repairAlert->open();
}

void MainWindowView::showNavigationWarning() {
    const std::optional<std::string>& warning = m_model.navigationWarning();
    // When the model has no warning, an open alert is closed.
    if (!warning) {
        if (m_navigationAlert) {
            m_navigationAlert->close();
        }
        return;
    }
    if (m_navigationAlert) {
        // A new warning while the alert is open replaces its text and opens no second alert.
        m_navigationAlert->setText(QString::fromStdString(*warning));
        return;
    }
    m_navigationAlert = new QMessageBox(QMessageBox::Information, MainWindowText::presetNavigation,
                                        QString::fromStdString(*warning), QMessageBox::Ok, this);
    m_navigationAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_navigationAlert->setWindowModality(Qt::WindowModal);
    OstrelDarkAppearance::adopt(*m_navigationAlert);
    // OK, Escape and the close box all end here: the warning is shown once. The closed alert is only
    // deleted later, so it is let go at once: the next warning must open an alert of its own.
    QMessageBox* alert = m_navigationAlert;
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_navigationAlert == alert) {
            m_navigationAlert = nullptr;
        }
        // However the alert closes, the model is told the warning was seen.
        m_model.dismissNavigationWarning();
    });
    m_navigationAlert->open();
}

void MainWindowView::refreshBanners() {
    // An empty result hides both storage banners; otherwise both show the same text and buttons.
    const std::optional<StorageBannerContent> storage =
        StorageBannerContent::decide(optionalText(m_model.storageError()),
                                     optionalText(m_model.documentsWarning()), m_model.storageLocked());
    const std::pair<QWidget*, std::pair<QLabel*, QWidget*>> storageBanners[] = {
        {m_liveStorage, {m_liveStorageText, m_liveStorageButtons}},
        {m_editStorage, {m_editStorageText, m_editStorageButtons}}};
    for (const auto& [banner, parts] : storageBanners) {
        banner->setVisible(storage.has_value());
        QWidget* buttons = parts.second;
        // A button may be the one whose click brought us here: it goes once that click is over.
        for (QPushButton* old : buttons->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            // Unparenting at once takes the button out of the layout and out of later findChildren
            // calls, even though its deletion waits.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        if (!storage) {
            continue;
        }
        parts.first->setText(storage->text);
        // Each title is wired to the action whose MainWindowText constant it equals. A title
        // matching none of them, or restore and open without their command set, does nothing when
        // clicked.
        for (const QString& title : storage->buttons) {
            auto* button = new QPushButton(title, buttons);
            buttons->layout()->addWidget(button);
            button->show();
            connect(button, &QPushButton::clicked, this, [this, title] {
                using namespace MainWindowText;
                if (title == restoreLibrary && m_storage.restoreLibrary) {
                    m_storage.restoreLibrary();
                } else if (title == retryAccess) {
                    m_model.retryLibraryAccess();
                } else if (title == retrySave) {
                    m_model.saveCurrentPreset();
                } else if (title == openStorage && m_storage.openFolder) {
                    m_storage.openFolder();
                }
            });
        }
    }
    // Both error banners show the same operation error and hide together when there is none.
    const std::optional<std::string> error = m_model.operationError();
    for (auto [banner, label, update] : {std::tuple{m_liveError, m_liveErrorText, m_liveUpdate},
                                         std::tuple{m_editError, m_editErrorText, m_editUpdate}}) {
        banner->setVisible(error.has_value());
        label->setText(text(error));
        // The update button shows only while the service needs an update, and is disabled while
        // the service is busy.
        update->setVisible(m_model.midiServiceNeedsUpdate());
        update->setEnabled(!m_service.isBusy());
    }
}

void MainWindowView::refreshConnection() {
    const ZI3ConnectionState& state = m_model.connectionState();
    const bool connected = state.isConnected();
    // The description of an error state carries the service's own text.
    const QString description = QString::fromStdString(state.statusDescription());
    // m_lamps holds the compact toolbar's lamp and the header's lamp; all of them get the same
    // state, tooltip and accessibility value.
    for (OstrelStatusLight* lamp : m_lamps) {
        lamp->setActive(connected);
        lamp->setToolTip(description);
        lamp->setAccessibilityValue(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    }
    // The wide toolbar's light keeps its own accessible value and posts a change event only on a
    // real change.
    m_connectionLight->setConnected(connected);
    m_connectionLight->setToolTip(description);
}

void MainWindowView::refreshAlwaysOnTop() {
    const bool on = m_alwaysOnTop.value();
    for (QCheckBox* toggle : {m_wide.alwaysOnTop, m_compact.alwaysOnTop, m_headerTop}) {
        // Blocking signals keeps the programmatic check from reaching the toggled handler and
        // writing the setting back.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    }
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The pages paint no background of their own, so this gradient shows behind both.
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}
