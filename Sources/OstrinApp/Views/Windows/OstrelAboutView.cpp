#include "Windows/OstrelAboutView.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"
#include "Style/OstrelWordmarkView.h"
#include "Support/OstrelResourceFolder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr double opacityTagline = 0.8;
constexpr double opacityVersionBar = 0.18;
constexpr double opacityRule = 0.09;

// The window's colours, set on every child so that a light desktop theme does not reach them.
QPalette darkPalette() {
    // The roles are set in all three colour groups, so the colours hold when the window is
    // inactive or disabled. Roles not set here keep the application palette's values.
    QPalette palette;
    const QColor text = Qt::white;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, OstrelVisualStyle::canvas());
        palette.setColor(group, QPalette::Base, OstrelVisualStyle::canvas());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, withOpacity(OstrelVisualStyle::cyan(), 0.45));
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    return palette;
}

// The colour is set in every group, so a label looks the same in an unfocused window. Plain text
// shows any markup in an Info entry as written.
QLabel* textLabel(const QString& text, double size, QFont::Weight weight, const QColor& color,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(OstrelFonts::system(size, weight, *label));
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
    }
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A filled rectangle of a fixed colour: the bar between version and build, the rule over the copyright.
class FilledBar final : public QWidget {
public:
    FilledBar(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    // The bar has no content and no size of its own. Its caller sizes it: 1 by 11 for the divider,
    // and 1 pixel high for the rule.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// The icon, scaled to fit its square with smooth sampling; a picture only, with no accessible text.
class IconView final : public QWidget {
public:
    IconView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) {
        const int side = static_cast<int>(OstrelAboutView::iconSize);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A null image leaves the square empty, but the square still takes its 96 by 96 room in
        // the column.
        if (m_image.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image's size in device-independent units is fitted into the square with its aspect
        // kept. For example, a 192 by 96 image at ratio 1 becomes 96 by 48, centred with 24 above
        // and 24 below.
        const QSizeF fitted = m_image.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

OstrelAboutTexts OstrelAboutTexts::from(const ApplicationInfo& info) {
    const auto text = [&](std::string_view key, const QString& fallback) {
        const std::optional<std::string> value = infoText(info, key);
        return value ? QString::fromStdString(*value) : fallback;
    };
    return {text(ApplicationInfoKeys::shortVersion, missingValue),
            text(ApplicationInfoKeys::bundleVersion, missingValue),
            text(ApplicationInfoKeys::copyright, defaultCopyright)};
}

QImage OstrelAboutView::applicationIcon() {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        // The request is for twice iconSize, 192 by 192, so the icon has detail to spare when it
        // is scaled down. QIcon may return a smaller pixmap when it has no larger image.
        const int pixels = static_cast<int>(iconSize * 2);
        return icon.pixmap(QSize(pixels, pixels)).toImage();
    }
    // A missing or unreadable file gives a null image, which IconView draws as nothing.
    return QImageReader(OstrelResourceFolder::file(QStringLiteral("Tambrook-Icon.png")), "png").read();
}

OstrelAboutView::OstrelAboutView(QWidget* parent)
    : OstrelAboutView(compiledApplicationInfo(), applicationIcon, OstrelWordmarkView::bundledWordmark,
                      parent) {}

// m_texts is filled in the initialiser list, before versionText and buildText read it below.
OstrelAboutView::OstrelAboutView(const ApplicationInfo& info, const ImageLookup& icon,
                                 const ImageLookup& wordmark, QWidget* parent)
    : QWidget(parent), m_texts(OstrelAboutTexts::from(info)) {
    setPalette(darkPalette());
    // paintEvent draws the gradient itself, instead of a flat fill in the palette's Window colour.
    setAutoFillBackground(false);
    setFixedWidth(columnWidth);

    const QColor& secondary = OstrelSystemColor::secondaryLabel();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 38, 36, 28);
    column->setSpacing(0);

    // An empty lookup function counts the same as a lookup that returns a null image: no icon.
    column->addWidget(new IconView(icon ? icon() : QImage(), this), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(new OstrelWordmarkView(40, false, wordmark, this), 0, Qt::AlignHCenter);
    column->addSpacing(9);
    column->addWidget(textLabel(makerText, 12, QFont::Medium, secondary, this));
    column->addSpacing(26);
    column->addWidget(
        textLabel(taglineText, 13, QFont::Normal, withOpacity(Qt::white, opacityTagline), this));
    column->addSpacing(12);

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(10);
    QLabel* version = textLabel(versionText(), 11, QFont::Medium, secondary, this);
    QLabel* build = textLabel(buildText(), 11, QFont::Medium, secondary, this);
    // So that the user can copy the version and build into a message.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    build->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* bar = new FilledBar(withOpacity(Qt::white, opacityVersionBar), this);
    bar->setFixedSize(1, 11);
    // The stretches on both sides centre version, divider and build as one group, whatever the
    // widths of the two texts.
    versionRow->addStretch(1);
    versionRow->addWidget(version, 0, Qt::AlignVCenter);
    versionRow->addWidget(bar, 0, Qt::AlignVCenter);
    versionRow->addWidget(build, 0, Qt::AlignVCenter);
    versionRow->addStretch(1);
    column->addLayout(versionRow);

    column->addSpacing(28);
    auto* rule = new FilledBar(withOpacity(Qt::white, opacityRule), this);
    // Only the height is fixed, so the rule spans the column between its 36-pixel side margins.
    rule->setFixedHeight(1);
    column->addWidget(rule);
    column->addSpacing(20);
    QLabel* copyright = textLabel(m_texts.copyright, 11, QFont::Normal, secondary, this);
    // Long or several-line notices wrap inside the column: the window grows taller, never wider.
    copyright->setWordWrap(true);
    column->addWidget(copyright);

    // The height follows the content at the fixed width, wrapped copyright lines included.
    setFixedHeight(column->totalHeightForWidth(columnWidth));
}

QString OstrelAboutView::versionText() const {
    return QStringLiteral("Version ") + m_texts.version;
}

QString OstrelAboutView::buildText() const {
    return QStringLiteral("Build ") + m_texts.build;
}

void OstrelAboutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}
