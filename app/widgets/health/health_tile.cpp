/*
 * Builds the tile of one server: a header with its name and state above one or two rows of charts.
 * For an active server the header holds a summary of the latest checks, which opens a floating
 * panel with one row per check. A resting pointer, a long press and the keyboard all lead to
 * showPanel, while leaving, losing focus or being hidden leads to hidePanel. Painted and
 * accessible texts come from the same formatters, so they agree. The tile, the summary and the
 * panel take their data in their constructors and have no way here to replace it.
 */
#include "app/widgets/health/health_tile.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/business/formatters.h"
#include "app/widgets/charts/time_chart.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/health/health_charts.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane::app {

namespace {

constexpr int kIconGap = 4;
// Space around a focusable summary for its focus ring.
constexpr int kFocusPad = 3;

// Looked up from the widget's current brightness at each paint, so the icons follow a change of
// theme.
QColor passColor(const QWidget* w) {
    return accentColors(brightnessOf(w)).green;
}
QColor failColor(const QWidget* w) {
    return accentColors(brightnessOf(w)).red;
}

// "Database: 12 ms, passed".
QString checkText(const ServerHealthMetric& metric) {
    return QString::fromStdString(formatHealthCheckName(metric.name)) + QStringLiteral(": ") +
           healthMetricValueFormat().format(metric.value) + (metric.isHealthy ? QStringLiteral(", passed") : QStringLiteral(", failed"));
}

// Gives the summary the role of static text although it takes focus and keys. Any other object
// gets null.
QAccessibleInterface* summaryFactory(QObject* object) {
    auto* summary = qobject_cast<HealthMetricSummary*>(object);
    return summary ? new QAccessibleWidget(summary, QAccessible::StaticText) : nullptr;
}

} // namespace

// True for an empty list, so a server without checks counts as healthy.
bool allHealthy(const std::vector<ServerHealthMetric>& latest) {
    return std::all_of(latest.begin(), latest.end(), [](const auto& m) { return m.isHealthy; });
}

// The count shown is that of the outcome named: with one of three checks failing the text is
// "Failed 1 / 3 health checks", not the two that passed. An empty list gives "Passed 0 / 0 health
// checks".
QString healthSummaryText(const std::vector<ServerHealthMetric>& latest) {
    const auto total = static_cast<qsizetype>(latest.size());
    const auto passed = static_cast<qsizetype>(std::count_if(latest.begin(), latest.end(), [](const auto& m) { return m.isHealthy; }));
    if (passed == total)
        return QStringLiteral("Passed %1 / %2 health checks").arg(passed).arg(total);
    return QStringLiteral("Failed %1 / %2 health checks").arg(total - passed).arg(total);
}

// Active servers come first, and each group is sorted by id: with "a" terminated and "b" and "c"
// active the order is b, c, a. Works on a copy, so the ids in `data` keep their order.
std::vector<std::string> healthTileOrder(const HealthData& data) {
    std::vector<std::string> ids = data.serverIds;
    // std::string compares by code unit.
    std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        const bool activeA = data.isActive(a), activeB = data.isActive(b);
        if (activeA != activeB)
            return activeA;
        return a < b;
    });
    return ids;
}

// ---------------------------------------------------------------------------------------------

HealthCheckRow::HealthCheckRow(ServerHealthMetric metric, QWidget* parent) : QWidget(parent), m_metric(std::move(metric)) {
    // The width may stretch, but the height stays at the size hint, which paintEvent relies on for
    // its spacing.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleText());
}

QString HealthCheckRow::accessibleText() const {
    return checkText(m_metric);
}

QString HealthCheckRow::nameText() const {
    return QString::fromStdString(formatHealthCheckName(m_metric.name));
}

QString HealthCheckRow::valueText() const {
    return healthMetricValueFormat().format(m_metric.value);
}

QSize HealthCheckRow::sizeHint() const {
    const int icon = scaledToFont(iconSize, this), valueSpace = scaledToFont(valueWidth, this);
    const QFontMetricsF metrics(ChartTextStyles::of(this).smallBody);
    // 8 pixels of air around the taller of icon and text, and 1 for the dividing line that
    // paintEvent draws at the bottom.
    const int height = std::max(icon, static_cast<int>(std::ceil(metrics.height()))) + 8 + 1;
    return {icon + kIconGap + static_cast<int>(metrics.horizontalAdvance(nameText())) + kIconGap + valueSpace, height};
}

QSize HealthCheckRow::minimumSizeHint() const {
    const int icon = scaledToFont(iconSize, this), valueSpace = scaledToFont(valueWidth, this);
    // Leaves 20 pixels for the name, which paintEvent shortens with an ellipsis; icon and value
    // keep their full columns.
    return {icon + 2 * kIconGap + valueSpace + 20, sizeHint().height()};
}

void HealthCheckRow::paintEvent(QPaintEvent*) {
    // The icon and the value's column grow with the font.
    const int icon = scaledToFont(iconSize, this), valueSpace = scaledToFont(valueWidth, this);
    QPainter painter(this);
    const QFont font = ChartTextStyles::of(this).smallBody;
    const QFontMetricsF metrics(font);
    // The last pixel row belongs to the divider, so icon and texts are centred in the height above
    // it.
    const int lineY = height() - 1;
    const QRectF content(0, 0, width(), lineY);
    const double iconTop = (content.height() - icon) / 2;
    icons::paint(painter, QRectF(0, iconTop, icon, icon),
                 m_metric.isHealthy ? icons::glyph::checkCircle : icons::glyph::cancel,
                 m_metric.isHealthy ? passColor(this) : failColor(this));

    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    const double nameLeft = icon + kIconGap;
    const double valueLeft = width() - valueSpace;
    // A row narrower than its icon and value column would give a negative width here; it becomes 0
    // instead.
    const double nameWidth = std::max(0.0, valueLeft - kIconGap - nameLeft);
    painter.drawText(QRectF(nameLeft, 0, nameWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(nameText(), Qt::ElideRight, nameWidth));
    painter.drawText(QRectF(valueLeft, 0, valueSpace, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                     metrics.elidedText(valueText(), Qt::ElideRight, valueSpace));
    painter.fillRect(QRectF(0, lineY, width(), 1), palette().color(QPalette::Mid));
}

// ---------------------------------------------------------------------------------------------

HealthCheckPanel::HealthCheckPanel(const std::vector<ServerHealthMetric>& latest, const QDateTime& checkedAt,
                                   QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint), m_performedAt(dateFormatMinutes().format(checkedAt)) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    // The width is fixed before the rows are added, so adjustSize at the end only has the height
    // to work out.
    setFixedWidth(scaledToFont(panelWidth, this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    for (const auto& metric : latest)
        layout->addWidget(new HealthCheckRow(metric, this));
    auto* footer = new QHBoxLayout;
    const QFont font = ChartTextStyles::of(this).smallBody;
    auto* caption = new QLabel(QStringLiteral("Health checks performed at:"), this);
    auto* time = new QLabel(m_performedAt, this);
    caption->setFont(font);
    time->setFont(font);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(caption);
    // The stretch gives the time all the room the caption leaves, which puts it at the right edge.
    footer->addWidget(time, 1);
    layout->addLayout(footer);
    // showPanel places the panel by its width before showing it, so the size has to be settled
    // here.
    adjustSize();
}

// ---------------------------------------------------------------------------------------------

HealthMetricSummary::HealthMetricSummary(std::vector<ServerHealthMetric> latest, QDateTime checkedAt, QWidget* parent)
    : QWidget(parent), m_latest(std::move(latest)), m_checkedAt(std::move(checkedAt)),
      m_text(healthSummaryText(m_latest)), m_passed(allHealthy(m_latest)) {
    // The initialisers of m_text and m_passed read m_latest, not the moved-from parameter, so
    // m_latest has to be declared before both in the class.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Passing over the summary opens nothing: the pointer has to rest on it, like for a tooltip.
    setMouseTracking(true);
    // Both timers are single-shot and end in showPanel. The rest timer is started by entering and
    // moving, the long-press timer by the left button.
    m_rest = new QTimer(this);
    m_rest->setObjectName(QStringLiteral("restTimer"));
    m_rest->setSingleShot(true);
    connect(m_rest, &QTimer::timeout, this, &HealthMetricSummary::showPanel);
    m_longPress = new QTimer(this);
    m_longPress->setObjectName(QStringLiteral("longPressTimer"));
    m_longPress->setSingleShot(true);
    connect(m_longPress, &QTimer::timeout, this, &HealthMetricSummary::showPanel);
    // A Tab stop (a keyboard or screen-reader user reaches it as the pointer does) that reads as text;
    // Enter or Space opens the panel of checks, Escape closes it.
    setFocusPolicy(Qt::StrongFocus);
    accessibility::registerFactory(QString::fromLatin1(staticMetaObject.className()), &summaryFactory);
    // Read as text: the summary, then each check.
    setAccessibleName(m_text);
    QStringList checks;
    for (const auto& metric : m_latest)
        checks << checkText(metric);
    setAccessibleDescription(checks.join(QStringLiteral("; ")));
}

// Asked of the style at each start, so the wait equals that of ordinary tooltips and follows a
// change of style.
int HealthMetricSummary::restDelayMs() const {
    return style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this);
}

int HealthMetricSummary::longPressMs() {
    return QGuiApplication::styleHints()->mousePressAndHoldInterval();
}

HealthMetricSummary::~HealthMetricSummary() {
    // The panel is a window of its own but also a child of this widget. Deleting it here removes
    // it from the children, so the base destructor does not delete it again; if it was never
    // opened the pointer is null and nothing happens.
    delete m_panel.data();
}

// Has to add up the same parts that paintEvent subtracts. With an icon of 18 and a text 100.4 wide
// the width is 6 + 18 + 4 + 101 + 1 = 130, and paintEvent then has 130 - 6 - 18 - 4 = 102 for the
// text, so it is not cut off.
QSize HealthMetricSummary::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int icon = scaledToFont(HealthCheckRow::iconSize, this);
    // Room around the text for the focus ring.
    return {2 * kFocusPad + icon + kIconGap + static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1,
            2 * kFocusPad + std::max(icon, static_cast<int>(std::ceil(metrics.height())))};
}

// Space, Return and Enter toggle the panel. The keys handled here do not reach the base class,
// which would pass them on to the parent.
void HealthMetricSummary::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_panel && m_panel->isVisible())
            hidePanel();
        else
            showPanel();
        return;
    case Qt::Key_Escape:
        // Escape is taken only while the panel is open; otherwise it goes on to the parent, where
        // it may have a meaning of its own, such as closing a dialog.
        if (m_panel && m_panel->isVisible()) {
            hidePanel();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void HealthMetricSummary::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is drawn only with focus, so gaining or losing it needs a repaint.
    update();
}

void HealthMetricSummary::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A panel opened by keyboard gets no leave event, so it has to close when the focus moves on.
    hidePanel();
    update();
}

void HealthMetricSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasFocus())
        accessibility::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), palette());
    // Shifts only sideways, past the focus ring; vertically everything is centred in the full
    // height.
    painter.translate(kFocusPad, 0);
    const int size = scaledToFont(HealthCheckRow::iconSize, this);
    icons::paint(painter, QRectF(0, (height() - size) / 2.0, size, size),
                 m_passed ? icons::glyph::checkCircle : icons::glyph::cancel,
                 m_passed ? passColor(this) : failColor(this));
    painter.setPen(m_passed ? palette().color(QPalette::Text) : failColor(this));
    painter.drawText(QRectF(size + kIconGap, 0, width() - 2 * kFocusPad - size - kIconGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// The panel is built on first use and kept for later, so a summary that is never opened costs no
// extra window. Calling this while the panel is visible only puts it back in place.
void HealthMetricSummary::showPanel() {
    if (!m_panel)
        m_panel = new HealthCheckPanel(m_latest, m_checkedAt, this);
    // Below the summary, its right edge on the summary's, so it stays over the tile.
    const QPoint anchor = mapToGlobal(QPoint(width(), height() + 4));
    m_panel->move(anchor.x() - m_panel->width(), anchor.y());
    m_panel->show();
}

// Only hides, so the next showPanel can reuse the panel. Callers need not check whether one was
// ever opened.
void HealthMetricSummary::hidePanel() {
    if (m_panel)
        m_panel->hide();
}

void HealthMetricSummary::enterEvent(QEnterEvent*) {
    // Starting a running timer restarts its wait, here and in mouseMoveEvent, so the panel opens
    // only after the full delay without movement.
    m_rest->start(restDelayMs());
}

void HealthMetricSummary::mouseMoveEvent(QMouseEvent* event) {
    // Still moving: the rest starts again.
    if (!m_panel || !m_panel->isVisible())
        m_rest->start(restDelayMs());
    QWidget::mouseMoveEvent(event);
}

void HealthMetricSummary::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_longPress->start(longPressMs());
    QWidget::mousePressEvent(event);
}

void HealthMetricSummary::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go early cancels the long press; a panel that is already open stays open.
    m_longPress->stop();
    QWidget::mouseReleaseEvent(event);
}

void HealthMetricSummary::leaveEvent(QEvent*) {
    // Both timers have to stop as well, or the panel would open after the pointer has gone.
    m_rest->stop();
    m_longPress->stop();
    hidePanel();
}

void HealthMetricSummary::hideEvent(QHideEvent*) {
    // Hiding a widget does not hide the separate windows that belong to it, so the panel would
    // stay on the screen, and a running timer could still open it.
    m_rest->stop();
    m_longPress->stop();
    hidePanel();
}

// ---------------------------------------------------------------------------------------------

HealthTile::HealthTile(std::shared_ptr<const HealthData> data, std::string serverId, QDateTime checkedAt,
                       QWidget* parent)
    : QWidget(parent), m_data(std::move(data)), m_serverId(std::move(serverId)),
      m_active(m_data && m_data->isActive(m_serverId)) {
    // Without data the server counts as not active, so the tile is built as a terminated one.
    // m_active is computed from the members because the parameters have been moved from by then.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(spacing);
    auto* title = new QLabel(headerText(), this);
    // The id is shown as it is; by default a label would take text that looks like markup for rich
    // text.
    title->setTextFormat(Qt::PlainText);
    title->setFont(ChartTextStyles::of(this).mediumTitle);
    header->addWidget(title, 1);
    // m_active implies that m_data is not null, so it can be used here without a check. Just one
    // of m_summary and m_terminated is created.
    if (m_active) {
        m_summary = new HealthMetricSummary(m_data->getLatestMetricsForServer(m_serverId), std::move(checkedAt), this);
        header->addWidget(m_summary);
    } else {
        m_terminated = new QLabel(QStringLiteral("Terminated"), this);
        header->addWidget(m_terminated);
    }
    layout->addLayout(header);

    // Puts two charts side by side with equal shares of the width and the same fixed height.
    auto chartRow = [&](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        // Taller with a larger font, so that the plot keeps its room beside the larger text.
        left->setFixedHeight(scaledToFont(chartRowHeight, this));
        right->setFixedHeight(scaledToFont(chartRowHeight, this));
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        layout->addLayout(row);
    };
    // These two are made for every tile; they cope with null data and missing series themselves.
    m_connections = new ConnectionInfoChart(m_data, m_serverId, this);
    m_database = new HealthMetricChart(m_data, m_serverId, HealthMetricChartConfig::database(), this);
    chartRow(m_connections, m_database);
    // The second row appears only for a server with CPU and memory data, so code using m_cpu or
    // m_memory has to allow for tiles without them.
    if (m_data && m_data->hasCpuAndMemoryDataForServer(m_serverId)) {
        m_cpu = new HealthMetricChart(m_data, m_serverId, HealthMetricChartConfig::cpu(), this);
        m_memory = new HealthMetricChart(m_data, m_serverId, HealthMetricChartConfig::memory(), this);
        chartRow(m_cpu, m_memory);
    }

    if (!m_active) {
        // Fades the whole tile, children included. setGraphicsEffect makes the tile the owner of
        // the effect.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    }
}

// Active tiles have no effect; the cast of a null pointer gives null, and the opacity is then 1.0.
double HealthTile::opacity() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QString HealthTile::headerText() const {
    return QStringLiteral("Server `") + QString::fromStdString(m_serverId) + QLatin1Char('`');
}

void HealthTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel outline sharp and inside the widget: on a tile 300
    // wide the path runs from 0.5 to 299.5, and the pen covers 0 to 1 and 299 to 300.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, palette().color(QPalette::Button));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}

} // namespace quorvane::app
