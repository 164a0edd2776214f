#pragma once

// A bar chart of one or more series over a time range: one stacked bar per slot, a title, a legend,
// the value the top edge stands for, ticks with time labels and a hover read-out (a marker and a
// pop-up with the slot's value). The arithmetic lives in charts::TimeChartLayout; this only paints
// what the layout computed, and keeps the layout until the size or the data changes.

#include "app/charts/time_chart_layout.h"
#include "app/theme/theme.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPainter;

namespace quorvane::app {

// The text styles of the charts and the health page, derived from the application's font.
struct ChartTextStyles {
    QFont smallLabel;  // tick labels
    QFont smallBody;   // maximum label, legend, check rows
    QFont mediumBody;  // value pop-up
    QFont smallTitle;  // chart titles
    QFont mediumTitle; // server tile headers

    static ChartTextStyles of(const QWidget* widget);
};

// The colours a chart paints with besides its series.
struct TimeChartColors {
    QColor axis;    // baseline and ticks
    QColor topLine; // hairline at the top edge
    QColor divider; // hover marker, pop-up border
    QColor canvas;  // pop-up background
    QColor text;

    static TimeChartColors of(Brightness brightness, const QPalette& palette);
};

// The series colours of a chart for a theme brightness, so that a chart follows a theme change.
using SeriesColors = std::function<std::vector<QColor>(Brightness)>;
// Always the same colours.
SeriesColors fixedColors(std::vector<QColor> colors);

// Paints the plotting area of a laid-out chart at the painter's origin: baseline, top line, ticks
// with their labels and the stacked bars.
void paintTimeChartPlot(QPainter& painter, const charts::TimeChartLayout& layout, const std::vector<QColor>& series,
                        const TimeChartColors& colors, const QFont& labelFont);

// A row of colour swatches with their labels.
class TimeChartLegend : public QWidget {
    Q_OBJECT
public:
    TimeChartLegend(QStringList labels, SeriesColors colors, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QStringList& labels() const { return m_labels; }

    static constexpr int swatchWidth = 12;
    static constexpr int swatchHeight = 4;
    static constexpr int spaceBefore = 16;
    static constexpr int spaceAfter = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_labels;
    SeriesColors m_colors;
};

namespace detail {

// The hover read-out: the value centred on the canvas colour with a thin border and a soft shadow.
// It lives on the chart's window so that it may reach beyond the chart.
class TimeChartValuePopup : public QWidget {
    Q_OBJECT
public:
    explicit TimeChartValuePopup(QWidget* parent);
    void setText(const QString& text, const TimeChartColors& colors, const QFont& font);
    const QString& text() const { return m_text; }
    // Drawn at this opacity: that of the chart it belongs to (a faded tile fades its pop-up too).
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }
    // The text's width plus 20, and its height.
    static QSizeF boxSize(const QString& text, const QFont& font);
    // Space around the box for the shadow.
    static constexpr int shadowMargin = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    TimeChartColors m_colors;
    QFont m_font;
    qreal m_opacity = 1.0;
};

} // namespace detail

class TimeChart : public QWidget {
    Q_OBJECT
public:
    TimeChart(charts::TimeChartInput input, SeriesColors colors, const QString& title, TimeChartLegend* legend,
              QWidget* parent = nullptr);
    ~TimeChart() override;

    // New data (after a reload): redrawn; the hovered slot stays until the pointer moves or leaves.
    void setInput(charts::TimeChartInput input);
    const charts::TimeChartInput& input() const { return m_input; }
    // Counts the inputs set so far, so a reader can tell new data from the data it read.
    int inputGeneration() const { return m_inputGeneration; }

    // The plotting area within the chart.
    QRectF plotArea() const;
    // The layout for the current size, built on first use after a change of size or data.
    const charts::TimeChartLayout& layout() const;
    // How often a layout was built; hovering must not add to it.
    int layoutBuilds() const { return m_layoutBuilds; }

    std::optional<int> hoveredSlot() const { return m_hovered; }
    // The shown pop-up, or null while none is shown.
    const detail::TimeChartValuePopup* valuePopup() const;
    QString maxLabel() const;
    QLabel* titleLabel() const { return m_title; }
    TimeChartLegend* legend() const { return m_legend; }

    QSize sizeHint() const override { return {400, 150}; }
    QSize minimumSizeHint() const override { return {120, 90}; }

    // The chart in words: "CPU usage, last hour: average 34%, peak 71% at 14:05".
    QString summary() const;
    // The labels of the series, from the legend.
    QStringList seriesLabels() const;
    // The values as tab-separated text (time, series, value), as "Copy Data" copies them.
    QString valuesText() const;
    // Copies valuesText() to the clipboard (the "Copy Data" action, Ctrl+C and the context menu).
    void copyData();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeChildren();
    void hover(std::optional<int> slot);
    void updatePopup();

    charts::TimeChartInput m_input;
    SeriesColors m_colors;
    QLabel* m_title;
    TimeChartLegend* m_legend;
    mutable std::optional<charts::TimeChartLayout> m_layout;
    mutable int m_layoutBuilds = 0;
    int m_inputGeneration = 0;
    std::optional<int> m_hovered;
    QPointer<detail::TimeChartValuePopup> m_popup;
};

} // namespace quorvane::app
