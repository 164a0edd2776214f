/*
 * Decides between the sign-in page and the home view, and draws the former. SignInGate watches the
 * user in the store and, when the signed-in state flips, builds the other page and retires the old
 * one. SignInPage centres a fixed-width panel holding the form over a painted picture, which it
 * caches until size, pixel ratio or brightness changes. The panel widget is larger than the
 * visible card by the width of its shadow, a margin that painting, layout and cardGeometry() have
 * to agree on.
 */
#include "app/widgets/navigation/sign_in_page.h"

#include "app/business/account_session.h"
#include "app/business/app_services.h"
#include "app/theme/theme.h"
#include "app/widgets/sign_in/email.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>


namespace quorvane::app {

namespace {

// With a longer side of 1000 pixels, a radius of 0.55 is 550 pixels.
struct ColourField {
    qreal x, y, radius; // in units of the picture's longer side
    QColor colour;
};

// The panel: a rounded card in the window colour with a soft shadow, the title, then the form.
class SignInPanel : public QWidget {
public:
    explicit SignInPanel(QWidget* parent) : QWidget(parent) {}

    // The panel's width is fixed, so its height is the one its wrapped texts need at that width.
    QSize sizeHint() const override {
        // Wrapped texts need more height the narrower they are, so the layout is asked for its
        // height at the fixed width. Without a layout the height is 0.
        const QLayout* content = layout();
        if (!content)
            return {width(), 0};
        return {width(), content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                                      : content->totalSizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The page's layout would otherwise ask for the height at its own, wider width.
    bool hasHeightForWidth() const override { return false; }

protected:
    // A step with other fields asks the page for a new height.
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        // When the form's contents change, the panel's own layout posts this request.
        // updateGeometry() passes it up, so the page's layout reads sizeHint() again and the card
        // grows or shrinks.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return handled;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        // Stacks eight almost clear rounded shapes, largest first and each two pixels low. Next to
        // the card all eight overlap, at about 17% black; at the outer rim there is only one, so
        // the shadow fades outwards.
        for (int i = kShadow; i > 0; --i) {
            QColor shadow(0, 0, 0, 6);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), kRadius + i, kRadius + i);
        }
        painter.setBrush(palette().color(QPalette::Window));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        // The half-pixel inset centres the one-pixel outline on a row of pixels, which keeps it
        // sharp under antialiasing.
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

public:
    static constexpr int kShadow = 8;
    static constexpr qreal kRadius = 8;
};

} // namespace

void paintSignInBackground(QPainter& painter, const QRect& rect, Brightness brightness) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect);
    const bool light = brightness == Brightness::light;
    // Scaled to cover: every position and radius is measured on the longer side, centred.
    const qreal side = std::max(rect.width(), rect.height());
    // The picture is a square on the longer side, centred on rect and cropped by the clip. For a
    // rect of 1000 by 600 at (0, 0) the side is 1000 and the origin (-1, -201), so at(0.5, 0.5) is
    // (499, 299) and at(0.12, 0.18) lies just above the visible area.
    const QPointF origin(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    auto at = [&](qreal x, qreal y) { return origin + QPointF(x * side, y * side); };

    QLinearGradient base(at(0, 0), at(1, 1));
    base.setColorAt(0.0, light ? QColor(0xdd, 0xe9, 0xff) : QColor(0x0d, 0x14, 0x2e));
    base.setColorAt(0.55, light ? QColor(0xe9, 0xe1, 0xfb) : QColor(0x1b, 0x12, 0x36));
    base.setColorAt(1.0, light ? QColor(0xd6, 0xf3, 0xee) : QColor(0x06, 0x24, 0x2c));
    painter.fillRect(rect, base);

    const int alpha = light ? 150 : 120;
    const ColourField fields[] = {
        {0.12, 0.18, 0.55, light ? QColor(0x7a, 0xb6, 0xff, alpha) : QColor(0x1f, 0x5f, 0xd6, alpha)},
        {0.85, 0.22, 0.50, light ? QColor(0xc3, 0x9b, 0xff, alpha) : QColor(0x7a, 0x2c, 0xc9, alpha)},
        {0.70, 0.88, 0.60, light ? QColor(0x7f, 0xe0, 0xcf, alpha) : QColor(0x0c, 0x8a, 0x84, alpha)},
        {0.20, 0.92, 0.42, light ? QColor(0xff, 0xc2, 0xd9, alpha) : QColor(0xb0, 0x2e, 0x6f, alpha / 2)},
        {0.50, 0.50, 0.30, light ? QColor(0xff, 0xff, 0xff, 90) : QColor(0x2d, 0x3f, 0x8a, alpha / 2)},
    };
    painter.setPen(Qt::NoPen);
    for (const auto& field : fields) {
        QRadialGradient glow(at(field.x, field.y), field.radius * side);
        // Fades to the same colour at zero alpha, so only the opacity changes on the way out. Past
        // its radius the gradient stays at that clear edge, which is why each glow can simply fill
        // the whole rect.
        QColor edge = field.colour;
        edge.setAlpha(0);
        glow.setColorAt(0.0, field.colour);
        glow.setColorAt(1.0, edge);
        painter.setBrush(glow);
        painter.drawRect(rect);
    }

    // Three soft diagonal bands of light across the fields.
    for (int i = 0; i < 3; ++i) {
        // The bands start from offsets 0.25, 0.47 and 0.69 and get narrower, 0.07, 0.04 and 0.01
        // of the side. Their ends at 1.1 and -0.1 lie outside the square, so the cut edges are not
        // seen.
        const qreal offset = 0.25 + 0.22 * i;
        QPainterPath band;
        band.moveTo(at(offset - 0.35, 1.1));
        band.lineTo(at(offset + 0.55, -0.1));
        band.lineTo(at(offset + 0.62 - 0.03 * i, -0.1));
        band.lineTo(at(offset - 0.28 - 0.03 * i, 1.1));
        band.closeSubpath();
        // The light runs from bottom left to top right and is strongest halfway. Later bands are
        // fainter: alpha 70, 55 and 40 in the light theme, 26, 20 and 14 in the dark one.
        QLinearGradient sheen(at(0, 1), at(1, 0));
        const QColor bright = light ? QColor(255, 255, 255, 70 - 15 * i) : QColor(160, 190, 255, 26 - 6 * i);
        QColor clear = bright;
        clear.setAlpha(0);
        sheen.setColorAt(0.0, clear);
        sheen.setColorAt(0.5, bright);
        sheen.setColorAt(1.0, clear);
        painter.setBrush(sheen);
        painter.drawPath(band);
    }
    painter.restore();
}

SignInPage::SignInPage(cells::Store& store, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signInPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* panel = new SignInPanel(this);
    m_panel = panel;
    panel->setObjectName(QStringLiteral("signInPanel"));
    // The card is 360 wide (wider with a larger font); its shadow is drawn around it, outside that width.
    panel->setFixedWidth(scaledToFont(cardWidth, this) + 2 * SignInPanel::kShadow);
    // With both directions fixed, the page's layout gives the panel exactly its size hint, and the
    // equal stretches above and below centre it.
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* panelLayout = new QVBoxLayout(panel);
    // The layout counts from the edge of the widget, not of the card, so the shadow's 8 pixels
    // come on top of the 20 pixels of padding.
    const int inset = SignInPanel::kShadow + 20;
    panelLayout->setContentsMargins(inset, inset, inset, inset);
    panelLayout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Sign in to Quorvane"), panel);
    title->setObjectName(QStringLiteral("signInTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    panelLayout->addWidget(title);
    m_form = new SignInWithEmail(store, panel);
    panelLayout->addWidget(m_form);

    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

// The visible card in page coordinates, without the shadow around it. It reads the panel's current
// geometry, so it is right only once the layout has run.
QRect SignInPage::cardGeometry() const {
    const int m = SignInPanel::kShadow;
    return m_panel->geometry().adjusted(m, m, -m, -m);
}

void SignInPage::paintEvent(QPaintEvent*) {
    // The picture is painted once per size and theme, then copied.
    const Brightness brightness = brightnessOf(this);
    const qreal ratio = devicePixelRatioF();
    // The size is compared in device pixels: 800 by 600 at a ratio of 1.5 needs a pixmap of 1200
    // by 900. Moving to a screen with another ratio therefore repaints the picture too. The first
    // paint always gets here, as the pixmap starts out empty.
    const QSize pixels = size() * ratio;
    if (m_background.size() != pixels || m_backgroundBrightness != brightness) {
        m_background = QPixmap(pixels);
        // Set before painting, so the background can be drawn in the page's own coordinates and
        // still use every device pixel.
        m_background.setDevicePixelRatio(ratio);
        // This painter ends with the block, before the pixmap is drawn; a pixmap should not be
        // used as a source while a painter is still active on it.
        QPainter picture(&m_background);
        paintSignInBackground(picture, QRect(QPoint(0, 0), size()), brightness);
        m_backgroundBrightness = brightness;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

SignInGate::SignInGate(cells::Store& store, HomeFactory makeHome, QWidget* parent)
    : QWidget(parent), m_store(store), m_makeHome(std::move(makeHome)), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The user is followed only when there is an account session. Otherwise m_sessionUser stays
    // unset, no watch is made and the gate goes straight to the home view.
    if (appServices(store).accountSession)
        m_sessionUser = SessionUserFollower::start(m_store);
    if (m_sessionUser)
        m_store.watch(this, userInfoProvider, [this] { showPageForUser(); });
    showPageForUser();
}

SignInGate::~SignInGate() = default;

void SignInGate::showPageForUser() {
    // Without a followed session everyone counts as signed in.
    const bool signedIn = !m_sessionUser || m_store.read(userInfoProvider).has_value();
    // Only a flip between signed in and signed out changes the page; other changes to the user
    // keep the current one and its state. The first call passes because there is no page yet.
    if (m_page && signedIn == m_showingHome)
        return;
    QWidget* old = m_page;
    m_showingHome = signedIn;
    // The factory gets the gate as the parent for the home view. The new page is in place before
    // the old one goes, so the gate is not left empty in between.
    m_page = signedIn ? m_makeHome(this) : new SignInPage(m_store, this);
    m_layout->addWidget(m_page);
    m_page->show();
    if (old) {
        // The old page may be the sender of what got us here; it goes once control is back in the loop.
        m_layout->removeWidget(old);
        // Deletion waits for the event loop, so the old page is hidden now to keep it from showing
        // next to the new one.
        old->hide();
        old->deleteLater();
    }
}

} // namespace quorvane::app
