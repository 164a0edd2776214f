#pragma once

// One server of the health page: whether it still runs, the result of its latest checks, and the
// charts of its connections and checks.

#include "app/business/health_data.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;

namespace quorvane::app {

class ConnectionInfoChart;
class HealthMetricChart;

// "Passed 3 / 3 health checks" when every check passed, else "Failed 1 / 4 health checks".
QString healthSummaryText(const std::vector<ServerHealthMetric>& latest);
bool allHealthy(const std::vector<ServerHealthMetric>& latest);

// One check's result: a pass or fail icon, the check's name and its raw value, over a divider line.
class HealthCheckRow : public QWidget {
    Q_OBJECT
public:
    explicit HealthCheckRow(ServerHealthMetric metric, QWidget* parent = nullptr);
    const ServerHealthMetric& metric() const { return m_metric; }
    QString nameText() const;
    QString valueText() const;
    // "Database: 12 ms, passed": what assistive technology reads of the row.
    QString accessibleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int iconSize = 18;
    static constexpr int valueWidth = 60;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ServerHealthMetric m_metric;
};

// The panel listing every latest check and when the checks were shown.
class HealthCheckPanel : public QFrame {
    Q_OBJECT
public:
    HealthCheckPanel(const std::vector<ServerHealthMetric>& latest, const QDateTime& checkedAt, QWidget* parent = nullptr);
    QString performedAtText() const { return m_performedAt; }
    static constexpr int panelWidth = 300;

private:
    QString m_performedAt;
};

// The latest checks of a server in one line; resting the pointer on it (or a long press) opens the
// check panel below.
class HealthMetricSummary : public QWidget {
    Q_OBJECT
public:
    // `checkedAt` is the local time shown as the time the checks were looked at.
    HealthMetricSummary(std::vector<ServerHealthMetric> latest, QDateTime checkedAt, QWidget* parent = nullptr);
    ~HealthMetricSummary() override;

    QString text() const { return m_text; }
    bool passed() const { return m_passed; }
    // The open panel, or null.
    HealthCheckPanel* panel() const { return m_panel; }
    void showPanel();
    void hidePanel();
    // How long the pointer rests on the summary, or a press is held, before the panel opens.
    int restDelayMs() const;
    static int longPressMs();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<ServerHealthMetric> m_latest;
    QTimer* m_rest;
    QTimer* m_longPress;
    QDateTime m_checkedAt;
    QString m_text;
    bool m_passed;
    QPointer<HealthCheckPanel> m_panel;
};

class HealthTile : public QWidget {
    Q_OBJECT
public:
    HealthTile(std::shared_ptr<const HealthData> data, std::string serverId, QDateTime checkedAt,
               QWidget* parent = nullptr);

    const std::string& serverId() const { return m_serverId; }
    bool isActiveServer() const { return m_active; }
    // 1 when the server is active, 0.5 when it stopped reporting.
    double opacity() const;
    QString headerText() const;
    // "Terminated" for a server that stopped reporting; null otherwise.
    QLabel* terminatedLabel() const { return m_terminated; }
    HealthMetricSummary* summary() const { return m_summary; }
    ConnectionInfoChart* connectionChart() const { return m_connections; }
    HealthMetricChart* databaseChart() const { return m_database; }
    HealthMetricChart* cpuChart() const { return m_cpu; }
    HealthMetricChart* memoryChart() const { return m_memory; }

    static constexpr int chartRowHeight = 150;
    static constexpr int spacing = 8;
    static constexpr int radius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const HealthData> m_data;
    std::string m_serverId;
    bool m_active;
    QLabel* m_terminated = nullptr;
    HealthMetricSummary* m_summary = nullptr;
    ConnectionInfoChart* m_connections = nullptr;
    HealthMetricChart* m_database = nullptr;
    HealthMetricChart* m_cpu = nullptr;
    HealthMetricChart* m_memory = nullptr;
};

// The order of the tiles: active servers first, then by server id in plain text order.
std::vector<std::string> healthTileOrder(const HealthData& data);

} // namespace quorvane::app
