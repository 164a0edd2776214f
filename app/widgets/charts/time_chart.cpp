#include "app/widgets/charts/time_chart.h"

#include "app/charts/chart_text.h"
#include "app/widgets/common/accessibility.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::app {

namespace {

QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
    QFont font(base);
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * factor))));
    font.setWeight(weight);
    return font;
}

// The standard 50-900 grey scale.
const QColor kGrey400(0xbd, 0xbd, 0xbd);
const QColor kGrey500(0x9e, 0x9e, 0x9e);
const QColor kGrey700(0x61, 0x61, 0x61);
const QColor kGrey900(0x21, 0x21, 0x21);

charts::TextMeasure measureWith(const QFont& font) {
    // QFontMetricsF is cheap to copy and shares the font engine.
    const QFontMetricsF metrics(font);
    return {[metrics](const QString& text) { return metrics.horizontalAdvance(text); }, metrics.height()};
}

} // namespace

SeriesColors fixedColors(std::vector<QColor> colors) {
    return [colors = std::move(colors)](Brightness) { return colors; };
}

ChartTextStyles ChartTextStyles::of(const QWidget* widget) {
    const QFont base = widget ? widget->font() : QApplication::font();
    return {scaled(base, 0.85, QFont::Medium), scaled(base, 0.92, QFont::Normal), scaled(base, 1.0, QFont::Normal),
            scaled(base, 1.0, QFont::DemiBold), scaled(base, 1.15, QFont::DemiBold)};
}

TimeChartColors TimeChartColors::of(Brightness brightness, const QPalette& palette) {
    const bool light = brightness == Brightness::light;
    return {light ? kGrey500 : kGrey700, light ? kGrey400 : kGrey900, palette.color(QPalette::Mid),
            palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

void paintTimeChartPlot(QPainter& painter, const charts::TimeChartLayout& layout, const std::vector<QColor>& series,
                        const TimeChartColors& colors, const QFont& labelFont) {
    using L = charts::TimeChartLayout;
    const double w = layout.width(), h = layout.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, h, w, L::baselineHeight), colors.axis);
    painter.setPen(QPen(colors.topLine, 0));
    painter.drawLine(QPointF(0, 0), QPointF(w, 0));

    // Ticks and labels first, then the bars, each in time order; grouped per kind so the painter
    // changes state once per kind.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colors.axis, 1.5, Qt::SolidLine, Qt::FlatCap));
    for (const auto& tick : layout.ticks())
        painter.drawLine(QPointF(tick.x, h + L::tickTop), QPointF(tick.x, h + L::tickBottom));
    painter.setFont(labelFont);
    painter.setPen(colors.text);
    for (const auto& tick : layout.ticks())
        if (tick.labelShown)
            painter.drawText(tick.labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, tick.label);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& segment : layout.segments()) {
        const QColor& color = segment.series < static_cast<int>(series.size()) ? series[static_cast<size_t>(segment.series)]
                                                                               : colors.axis;
        painter.fillRect(segment.rect, color);
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

TimeChartLegend::TimeChartLegend(QStringList labels, SeriesColors colors, QWidget* parent)
    : QWidget(parent), m_labels(std::move(labels)), m_colors(std::move(colors)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TimeChartLegend::sizeHint() const {
    const QFontMetricsF metrics(ChartTextStyles::of(this).smallBody);
    double width = 0;
    for (const auto& label : m_labels)
        width += spaceBefore + swatchWidth + spaceAfter + metrics.horizontalAdvance(label);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height()))};
}

void TimeChartLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = ChartTextStyles::of(this).smallBody;
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    double x = 0;
    const double mid = height() / 2.0;
    const std::vector<QColor> colors = m_colors ? m_colors(brightnessOf(this)) : std::vector<QColor>{};
    for (int i = 0; i < m_labels.size(); ++i) {
        x += spaceBefore;
        const QColor color = i < static_cast<int>(colors.size()) ? colors[static_cast<size_t>(i)] : QColor();
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, mid - swatchHeight / 2.0, swatchWidth, swatchHeight), 2, 2);
        painter.fillPath(swatch, color);
        x += swatchWidth + spaceAfter;
        const double w = metrics.horizontalAdvance(m_labels[i]);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_labels[i]);
        x += w;
    }
}

// ---------------------------------------------------------------------------------------------

namespace detail {

TimeChartValuePopup::TimeChartValuePopup(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

QSizeF TimeChartValuePopup::boxSize(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text) + charts::TimeChartLayout::popupPadding, std::ceil(metrics.height()) + 8};
}

void TimeChartValuePopup::setText(const QString& text, const TimeChartColors& colors, const QFont& font) {
    m_text = text;
    m_colors = colors;
    m_font = font;
    update();
}

void TimeChartValuePopup::setOpacity(qreal opacity) {
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

void TimeChartValuePopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF box = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A soft shadow below the box: a few widening, fading outlines.
    for (int i = 1; i <= 4; ++i) {
        QPainterPath shadow;
        shadow.addRoundedRect(box.adjusted(-i / 2.0, i / 2.0, i / 2.0, i), 4 + i / 2.0, 4 + i / 2.0);
        painter.fillPath(shadow, QColor(0, 0, 0, 14));
    }
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, m_colors.canvas);
    painter.setPen(QPen(m_colors.divider, 1));
    painter.drawPath(path);
    painter.setFont(m_font);
    painter.setPen(m_colors.text);
    painter.drawText(box, Qt::AlignCenter, m_text);
}

} // namespace detail

// ---------------------------------------------------------------------------------------------

namespace {

const QString kCopyDataAction = QStringLiteral("Copy Data");

class ChartInterface;

// One value of the chart's table (time, series or value of a row).
class ChartCellInterface final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ChartCellInterface(ChartInterface* table, TimeChart* chart, int row, int column, QString text)
        : m_table(table), m_chart(chart), m_row(row), m_column(column), m_text(std::move(text)) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }
    bool isValid() const override { return m_chart; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_chart && m_chart->window() ? m_chart->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_chart ? QRect(m_chart->mapToGlobal(QPoint(0, 0)), m_chart->size()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        s.invisible = !m_chart || !m_chart->isVisible();
        return s;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

private:
    ChartInterface* m_table;
    QPointer<TimeChart> m_chart;
    int m_row, m_column;
    QString m_text;
};

// A chart: named by its title, described by its summary, its values a read-only table of time,
// series and value; its action "Copy Data" copies them.
class ChartInterface final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ChartInterface(TimeChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    ~ChartInterface() override { dropCells(); }

    TimeChart* chart() const { return static_cast<TimeChart*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return chart()->titleLabel()->text();
        case QAccessible::Description:
            return chart()->summary();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return QStringList{kCopyDataAction} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == kCopyDataAction)
            chart()->copyData();
        else
            QAccessibleWidget::doAction(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == kCopyDataAction)
            return QStringLiteral("Copies the chart's values as tab-separated text");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    // The title and the legend are read through the chart's name and its table, not as children.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || column >= 3)
            return nullptr;
        const auto& rows = valueRows();
        if (row >= static_cast<int>(rows.size()))
            return nullptr;
        const int key = row * 3 + column;
        if (const auto it = m_cells.constFind(key); it != m_cells.constEnd())
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it))
                return cell;
        const auto& value = rows[static_cast<size_t>(row)];
        const QString text = column == 0 ? value.time : column == 1 ? value.series : value.value;
        auto* cell = new ChartCellInterface(const_cast<ChartInterface*>(this), chart(), row, column, text);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override {
        switch (column) {
        case 0:
            return QStringLiteral("Time");
        case 1:
            return QStringLiteral("Series");
        case 2:
            return QStringLiteral("Value");
        default:
            return {};
        }
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return 3; }
    int rowCount() const override { return static_cast<int>(valueRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

    // Forgets the cells and the rows after a change of data.
    void dropCells() {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
        m_rows.reset();
    }

private:
    // The rows of the chart's current data; new data drops the rows and cells of the old.
    const std::vector<charts::ChartValueRow>& valueRows() const {
        const int data = chart()->inputGeneration();
        if (!m_rows || m_rowsOf != data) {
            const_cast<ChartInterface*>(this)->dropCells();
            m_rows = charts::chartValueRows(chart()->input(), chart()->seriesLabels());
            m_rowsOf = data;
        }
        return *m_rows;
    }

    mutable QHash<int, QAccessible::Id> m_cells;
    mutable std::optional<std::vector<charts::ChartValueRow>> m_rows;
    mutable int m_rowsOf = -1;
};

QAccessibleInterface* ChartCellInterface::parent() const {
    return m_chart ? m_table : nullptr;
}

QAccessibleInterface* ChartCellInterface::table() const {
    return m_chart ? m_table : nullptr;
}

QAccessibleInterface* chartFactory(QObject* object) {
    auto* chart = qobject_cast<TimeChart*>(object);
    return chart ? new ChartInterface(chart) : nullptr;
}

} // namespace

TimeChart::TimeChart(charts::TimeChartInput input, SeriesColors colors, const QString& title, TimeChartLegend* legend,
                     QWidget* parent)
    : QWidget(parent), m_input(std::move(input)), m_colors(std::move(colors)), m_title(new QLabel(title, this)),
      m_legend(legend) {
    accessibility::registerFactory(QString::fromLatin1(staticMetaObject.className()), &chartFactory);
    // Focusable, so the keyboard reaches its values (Ctrl+C, the context menu) and a screen reader
    // its summary.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_title->setFont(ChartTextStyles::of(this).smallTitle);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_legend) {
        m_legend->setParent(this);
        m_legend->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    placeChildren();
}

TimeChart::~TimeChart() {
    delete m_popup.data();
}

void TimeChart::setInput(charts::TimeChartInput input) {
    m_input = std::move(input);
    ++m_inputGeneration;
    m_layout.reset();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    if (m_hovered && *m_hovered >= layout().slotCount())
        m_hovered.reset();
    updatePopup();
    update();
}

QRectF TimeChart::plotArea() const {
    return charts::TimeChartBox::plotArea(QSizeF(size()), fontScale(this));
}

const charts::TimeChartLayout& TimeChart::layout() const {
    const QRectF area = plotArea();
    if (!m_layout || m_layout->width() != area.width() || m_layout->height() != area.height()) {
        m_layout.emplace(m_input, area.width(), area.height(), measureWith(ChartTextStyles::of(this).smallLabel));
        ++m_layoutBuilds;
    }
    return *m_layout;
}

const detail::TimeChartValuePopup* TimeChart::valuePopup() const {
    return m_popup && m_popup->isVisible() ? m_popup.data() : nullptr;
}

QStringList TimeChart::seriesLabels() const {
    return m_legend ? m_legend->labels() : QStringList{};
}

QString TimeChart::summary() const {
    return charts::chartSummary(m_title->text(), m_input, seriesLabels());
}

QString TimeChart::valuesText() const {
    return charts::chartValuesTsv(m_input, seriesLabels());
}

void TimeChart::copyData() {
    QApplication::clipboard()->setText(valuesText());
}

void TimeChart::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyData();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimeChart::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(kCopyDataAction);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TimeChart::copyData);
    menu->popup(event->globalPos());
}

void TimeChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TimeChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

QString TimeChart::maxLabel() const {
    return charts::formatChartValue(m_input.maxValue, m_input);
}

void TimeChart::placeChildren() {
    using B = charts::TimeChartBox;
    const int legendWidth = m_legend ? m_legend->sizeHint().width() : 0;
    const int titleHeight = m_title->sizeHint().height();
    const int titleTop = qRound(B::titleTop * fontScale(this));
    m_title->setGeometry(static_cast<int>(B::margin), titleTop,
                         std::max(0, width() - static_cast<int>(2 * B::margin) - legendWidth), titleHeight);
    if (m_legend) {
        const QSize hint = m_legend->sizeHint();
        // Centred on the title's line.
        const int top = titleTop + (titleHeight - hint.height()) / 2;
        m_legend->setGeometry(width() - static_cast<int>(B::margin) - hint.width(), top, hint.width(), hint.height());
    }
}

void TimeChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChartTextStyles styles = ChartTextStyles::of(this);
    const TimeChartColors colors = TimeChartColors::of(brightnessOf(this), palette());
    const QRectF area = plotArea();


    painter.setFont(styles.smallBody);
    painter.setPen(colors.text);
    const QFontMetricsF metrics(styles.smallBody);
    painter.drawText(QPointF(charts::TimeChartBox::margin,
                             charts::TimeChartBox::maxLabelTop * fontScale(this) + metrics.ascent()),
                     maxLabel());

    painter.translate(area.topLeft());
    const auto& l = layout();
    const Brightness brightness = brightnessOf(this);
    paintTimeChartPlot(painter, l, m_colors ? m_colors(brightness) : std::vector<QColor>{}, colors, styles.smallLabel);
    if (m_hovered && *m_hovered < l.slotCount()) {
        const double x = l.positions()[static_cast<size_t>(*m_hovered)].x;
        painter.fillRect(QRectF(x - 1, 0, 2, l.height()), colors.divider);
    }
    if (hasFocus()) {
        painter.resetTransform();
        accessibility::paintFocusRing(painter, QRectF(rect()), palette());
    }
}

void TimeChart::resizeEvent(QResizeEvent*) {
    placeChildren();
    m_layout.reset();
    updatePopup();
}

void TimeChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = plotArea();
    const QPointF p = event->position();
    if (!area.contains(p)) {
        hover(std::nullopt);
        return;
    }
    if (auto slot = layout().hitTest(p.x() - area.left()))
        hover(slot);
}

void TimeChart::leaveEvent(QEvent*) {
    hover(std::nullopt);
}

void TimeChart::hideEvent(QHideEvent*) {
    if (m_popup)
        m_popup->hide();
}

void TimeChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        m_title->setFont(ChartTextStyles::of(this).smallTitle);
        m_layout.reset();
        placeChildren();
        update();
    }
    QWidget::changeEvent(event);
}

void TimeChart::hover(std::optional<int> slot) {
    if (slot == m_hovered)
        return;
    m_hovered = slot;
    updatePopup();
    update();
}

void TimeChart::updatePopup() {
    const auto& l = layout();
    const bool show = m_hovered && *m_hovered < l.slotCount() &&
                      l.positions()[static_cast<size_t>(*m_hovered)].value.has_value() && isVisible();
    if (!show) {
        if (m_popup)
            m_popup->hide();
        return;
    }
    QWidget* host = window();
    if (!m_popup || m_popup->parentWidget() != host) {
        delete m_popup.data();
        m_popup = new detail::TimeChartValuePopup(host);
    }
    const auto& position = l.positions()[static_cast<size_t>(*m_hovered)];
    const ChartTextStyles styles = ChartTextStyles::of(this);
    const QString text = charts::formatChartValue(*position.value, m_input);
    const QSizeF box = detail::TimeChartValuePopup::boxSize(text, styles.mediumBody);
    const QRectF rect =
        charts::TimeChartLayout::popupRect(position.x, box.width() - charts::TimeChartLayout::popupPadding, box.height())
            .translated(plotArea().topLeft());
    const int m = detail::TimeChartValuePopup::shadowMargin;
    const QPoint topLeft = mapTo(host, rect.topLeft().toPoint()) - QPoint(m, m);
    m_popup->setText(text, TimeChartColors::of(brightnessOf(this), palette()), styles.mediumBody);
    // The pop-up lives on the window, outside any fading of the chart's own ancestors: it takes their
    // opacity over.
    qreal opacity = 1.0;
    for (const QWidget* w = this; w && w != host; w = w->parentWidget())
        if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect()); effect && effect->isEnabled())
            opacity *= effect->opacity();
    m_popup->setOpacity(opacity);
    m_popup->setGeometry(QRect(topLeft, QSize(static_cast<int>(std::ceil(rect.width())) + 2 * m,
                                              static_cast<int>(std::ceil(rect.height())) + 2 * m)));
    m_popup->show();
    m_popup->raise();
}

} // namespace quorvane::app
