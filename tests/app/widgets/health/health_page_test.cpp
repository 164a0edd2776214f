/*
 * Checks the health page from its numbers up to the whole viewer. Hand-made records first go
 * through HealthData into chart inputs, then into single tiles whose summary, opacity, pop-ups and
 * panel of checks are examined. The last group runs the viewer against a development server
 * started in the test, with simulated history. Time is pinned to `kNow` on both the application's
 * and the server's side, so slots, ranges and the split into active and terminated servers come
 * out the same on each run. The range chosen in the toolbar travels through the store, and the
 * viewer loads again when it changes.
 */
#include "app_fixture.h"
#include "health_records.h"

#include "app/theme/theme.h"
#include "app/business/date_util.h"
#include "app/widgets/charts/time_chart.h"
#include "app/widgets/health/health_charts.h"
#include "app/widgets/health/health_tile.h"
#include "app/widgets/health/health_viewer.h"
#include "app/widgets/health/toolbar.h"

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quorvane::app::testing {
namespace {

using serialization::Duration;
namespace dev = quorvane::dev_server;

using quorvane::test::connectionCounts;
using quorvane::test::healthMetric;

const DateTime kNow = DateTime::utc(2026, 1, 1, 10, 30, 20);
// The last minute that is complete at `kNow`: 10:30 has run for only 20 seconds. Servers with a
// connection count in this slot are treated as active below.
const DateTime kLastMinute = DateTime::utc(2026, 1, 1, 10, 29);

// Aggregates records as the page does for its default range, with the window ending at `kNow`. The
// tests pass the result on to chart inputs and tiles as shared, read-only data.
std::shared_ptr<const HealthData> build(const ServerHealthResult& result) {
    return std::make_shared<const HealthData>(HealthWindow::of(HealthDateRange::lastHour, kNow), result);
}

TEST(HealthCharts, DatabaseMaximumBounds) {
    struct Case {
        double largest, top;
    };
    // The cases sit on both sides of each step. Up to 0.1 a value equal to a step keeps it (0.05
    // gives 0.05), while from 0.2 on it moves to the next (0.2 gives 0.5, 1 gives 2). The top
    // stays at 10 however large the value is, so 1e6 would run off the chart.
    for (const auto& c : std::vector<Case>{{0, 0.02},     {0.02, 0.02}, {0.0201, 0.05}, {0.03, 0.05}, {0.05, 0.05},
                                           {0.0501, 0.1}, {0.1, 0.1},   {0.15, 0.2},    {0.2, 0.5},   {0.4999, 0.5},
                                           {0.5, 1},      {0.99, 1},    {1, 2},         {2, 5},       {4.99, 5},
                                           {5, 10},       {1e6, 10}})
        EXPECT_DOUBLE_EQ(maxValueForDBResponseTime(c.largest), c.top) << c.largest;
}

TEST(HealthCharts, ChartInputsFromTheAggregatedSeries) {
    ServerHealthResult r;
    const DateTime before = kLastMinute - Duration::fromSeconds(60);
    r.metrics = {healthMetric("s", "quorvane_database", before, 0.03), healthMetric("s", "quorvane_database", kLastMinute, 0.01),
                 // A later record of the same slot replaces the earlier one.
                 healthMetric("s", "quorvane_database", kLastMinute, 0.02), healthMetric("s", "quorvane_cpu", kLastMinute, 0.25)};
    // Three servers for three kinds of maximum: "s" has several connections of each kind, "one" a
    // single idle one, and "none" a record that holds only zeros.
    r.connectionInfos = {connectionCounts("s", before, 1, 0, 0), connectionCounts("s", kLastMinute, 5, 4, 3),
                         connectionCounts("one", kLastMinute, 0, 1, 0), connectionCounts("none", kLastMinute, 0, 0, 0)};
    const auto data = build(r);

    const auto database = metricChartInput(*data, "s", HealthMetricChartConfig::database());
    ASSERT_TRUE(database);
    EXPECT_EQ(database->values->at(kLastMinute), std::vector<double>{0.02});
    // The top comes from the largest slot, 0.03, raised to the next step. The later slot's 0.02
    // alone would have given 0.02.
    EXPECT_DOUBLE_EQ(database->maxValue, 0.05); // largest 0.03 s
    // Values stay in seconds and are scaled only when formatted: 0.05 s reads as 50 ms.
    EXPECT_EQ(charts::formatChartValue(database->maxValue, database->valueScale, database->unit), QStringLiteral("50 ms"));
    EXPECT_EQ(database->start, data->start);
    EXPECT_EQ(database->granularity, HealthGranularity::minute);

    const auto cpu = metricChartInput(*data, "s", HealthMetricChartConfig::cpu());
    ASSERT_TRUE(cpu);
    // The CPU axis goes to 100% although the largest value is 0.25, so this maximum does not
    // follow the data.
    EXPECT_EQ(charts::formatChartValue(cpu->maxValue, cpu->valueScale, cpu->unit), QStringLiteral("100%"));
    // Without a record of that metric for that server there is no input at all, which differs from
    // an input with no values. "one" has connection counts, yet no CPU records.
    EXPECT_FALSE(metricChartInput(*data, "s", HealthMetricChartConfig::memory()));
    EXPECT_FALSE(metricChartInput(*data, "one", HealthMetricChartConfig::cpu()));

    struct Case {
        const char* server;
        const char* top;
    };
    // The top is the largest stacked total of a slot: 5 + 4 + 3 = 12 for "s", against 1 in the
    // minute before. "none" adds up to 0 but still gets 1, so the axis keeps a height.
    for (const auto& c : std::vector<Case>{{"s", "12 connections"}, {"one", "1 connection"}, {"none", "1 connection"}}) {
        const auto input = connectionChartInput(*data, c.server);
        EXPECT_EQ(charts::formatChartValue(input.maxValue, input), QString::fromUtf8(c.top))
            << c.server;
    }
    // Active at the bottom, then idle, then closing.
    EXPECT_EQ(connectionChartInput(*data, "s").values->at(kLastMinute), (std::vector<double>{5, 4, 3}));
    // The unit agrees with the number shown.
    const auto one = connectionChartInput(*data, "one");
    EXPECT_EQ(charts::formatChartValue(0, one), QStringLiteral("0 connections"));
    EXPECT_EQ(charts::formatChartValue(1, one), QStringLiteral("1 connection"));
    // 1.4 is shown as 1 and takes the singular, so the unit is chosen by the rounded number and
    // not by the raw value.
    EXPECT_EQ(charts::formatChartValue(1.4, one), QStringLiteral("1 connection"));
    EXPECT_EQ(charts::formatChartValue(2, one), QStringLiteral("2 connections"));
}

TEST(HealthTiles, SummaryTexts) {
    struct Case {
        std::vector<bool> healthy;
        const char* text;
        bool passed;
    };
    // A list without checks counts as passed. The number before the slash changes its meaning:
    // passes when all is well, failures otherwise, so one failure among four reads "Failed 1 / 4".
    for (const auto& c : std::vector<Case>{{{}, "Passed 0 / 0 health checks", true},
                                           {{true, true, true}, "Passed 3 / 3 health checks", true},
                                           {{true, false, true, true}, "Failed 1 / 4 health checks", false},
                                           {{false, false}, "Failed 2 / 2 health checks", false}}) {
        std::vector<ServerHealthMetric> latest;
        for (bool h : c.healthy)
            latest.push_back(healthMetric("s", "check", kLastMinute, 0.1, h));
        HealthMetricSummary summary(latest, QDateTime(QDate(2026, 1, 1), QTime(11, 30)));
        EXPECT_EQ(summary.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(summary.passed(), c.passed);
    }
}

// The check panel waits for the pointer to rest on the summary (passing over opens nothing) or for a
// long press; a faded tile's value pop-up is faded like the tile.
TEST(HealthTiles, PanelWaitsForARestOrALongPressAndPopUpsFadeWithTheirTile) {
    ServerHealthResult r;
    // Three minutes before the last complete one, 10:26. With nothing newer, server "a" counts as
    // terminated, while "b" reported at 10:29 and is active.
    const DateTime old = kLastMinute - Duration::fromSeconds(180); // on a slot's start, so the chart shows it
    r.connectionInfos = {connectionCounts("b", kLastMinute, 1, 0, 0), connectionCounts("a", old, 1, 0, 0)};
    r.metrics = {healthMetric("b", "quorvane_database", kLastMinute, 0.004), healthMetric("a", "quorvane_database", old, 0.01)};
    const auto data = build(r);
    const QDateTime checkedAt(QDate(2026, 1, 1), QTime(11, 30));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* active = new HealthTile(data, "b", checkedAt, &window);
    auto* terminated = new HealthTile(data, "a", checkedAt, &window);
    layout->addWidget(active);
    layout->addWidget(terminated);
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    HealthMetricSummary* summary = active->summary();
    ASSERT_TRUE(summary);
    auto panelShown = [&] { return summary->panel() && summary->panel()->isVisible(); };
    const QPoint centre = summary->rect().center();
    // The timers are found by object name, so renaming them in the widget breaks this test at the
    // assertion below.
    auto* rest = summary->findChild<QTimer*>(QStringLiteral("restTimer"));
    auto* longPress = summary->findChild<QTimer*>(QStringLiteral("longPressTimer"));
    ASSERT_TRUE(rest && longPress);
    QTest::mouseMove(summary, centre);
    // Entering must only start the timer. A panel that opened at once would pop up whenever the
    // pointer crossed the tile.
    EXPECT_FALSE(panelShown()) << "opened on entering";
    EXPECT_TRUE(rest->isActive());
    EXPECT_EQ(rest->interval(), summary->restDelayMs());
    // Moving on the summary starts the rest again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rest->remainingTime() < summary->restDelayMs() / 2; }));
    QTest::mouseMove(summary, centre + QPoint(2, 0));
    // The wait above let the remaining time drop below half the delay, so a value above half again
    // can only come from a restart. With a delay of 600 ms it would fall below 300 and then jump
    // back towards 600.
    EXPECT_GT(rest->remainingTime(), summary->restDelayMs() / 2) << "the rest went on while the pointer moved";
    EXPECT_TRUE(QTest::qWaitFor(panelShown, summary->restDelayMs() * 3));
    // The bottom left corner of the window lies outside the summary. Closing is given up to a
    // second, since it need not happen at once.
    QTest::mouseMove(&window, QPoint(5, window.height() - 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panelShown(); }, 1000));

    // A press without hover, as on a touch screen: a short one opens nothing, a long one the panel.
    auto press = [&](QEvent::Type type) {
        // `buttons` describes the state after the event, so it holds the left button for a press
        // and nothing for a release.
        QMouseEvent event(type, QPointF(centre), summary->mapToGlobal(QPointF(centre)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(summary, &event);
    };
    press(QEvent::MouseButtonPress);
    EXPECT_TRUE(longPress->isActive());
    press(QEvent::MouseButtonRelease);
    // The release has to stop the timer. If it kept running, the panel would open after the finger
    // had already been lifted.
    EXPECT_FALSE(longPress->isActive()) << "a short press would open the panel";
    EXPECT_FALSE(panelShown()) << "a short press opened the panel";
    press(QEvent::MouseButtonPress);
    EXPECT_TRUE(QTest::qWaitFor(panelShown, HealthMetricSummary::longPressMs() * 3));
    press(QEvent::MouseButtonRelease);
    summary->hidePanel();

    // Hovering a bar: the pop-up of the faded tile is drawn at the tile's opacity.
    for (auto* tile : {active, terminated}) {
        TimeChart* chart = tile->databaseChart()->chart();
        ASSERT_TRUE(chart);
        std::optional<double> x;
        // Takes the last slot that holds a value; slots without one have a position too but
        // nothing to hover. The one-minute data of both servers leaves just one such slot.
        for (const auto& position : chart->layout().positions())
            if (position.value)
                x = position.x;
        ASSERT_TRUE(x) << chart->layout().positions().size() << " slots, " << chart->input().values->size()
                       << " values, plot " << chart->plotArea().width();
        // Slot positions count from the left edge of the plot, so its offset within the chart is
        // added, and one more pixel puts the pointer inside the bar.
        const QPointF at(*x + chart->plotArea().left() + 1, chart->plotArea().center().y());
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        ASSERT_TRUE(chart->valuePopup());
        EXPECT_DOUBLE_EQ(chart->valuePopup()->opacity(), tile->opacity());
        // Ends the hover, so the pop-up of one tile does not stay around while the next is tested.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chart, &leave);
    }
    // Makes the comparison in the loop meaningful: two tiles at full opacity would have passed it
    // as well.
    EXPECT_DOUBLE_EQ(terminated->opacity(), 0.5);
}

TEST(HealthTiles, OrderOpacityAndCharts) {
    ServerHealthResult r;
    // 10:27:20, which is not the start of a minute. That is enough here, because the checks on
    // this server read the input's values and not the drawn slots.
    const DateTime old = kNow - Duration::fromSeconds(180);
    // Given out of order on purpose, with ids that differ only in case, so the expected order
    // cannot come from the order of the records.
    r.connectionInfos = {connectionCounts("b", kLastMinute, 1, 0, 0), connectionCounts("a", old, 1, 0, 0),
                         connectionCounts("c", kLastMinute, 1, 0, 0), connectionCounts("B", kLastMinute, 1, 0, 0)};
    r.metrics = {healthMetric("b", "quorvane_cpu", kLastMinute, 0.2), healthMetric("b", "quorvane_memory", kLastMinute, 0.4),
                 healthMetric("b", "quorvane_database", kLastMinute, 0.004, false),
                 // c's only check result is older than its latest connection slot.
                 healthMetric("c", "quorvane_cpu", kLastMinute - Duration::fromSeconds(60), 0.2),
                 healthMetric("a", "quorvane_database", old, 0.01),
                 healthMetric("checks-only", "quorvane_cpu", kLastMinute, 0.2)};
    // "B" comes before "b" because capital letters have lower code units. "a" has no connection
    // count in the last minute, and "checks-only" has none at all, so neither is active in spite
    // of the fresh CPU result of the latter.
    const auto data = build(r);
    // Active servers first, each group by id in code-unit order.
    EXPECT_EQ(healthTileOrder(*data), (std::vector<std::string>{"B", "b", "c", "a", "checks-only"}));

    const QDateTime checkedAt(QDate(2026, 1, 1), QTime(11, 30));
    HealthTile active(data, "b", checkedAt);
    EXPECT_DOUBLE_EQ(active.opacity(), 1.0);
    EXPECT_EQ(active.headerText(), QStringLiteral("Server `b`"));
    EXPECT_EQ(active.terminatedLabel(), nullptr);
    ASSERT_TRUE(active.summary());
    EXPECT_EQ(active.summary()->text(), QStringLiteral("Failed 1 / 3 health checks"));
    ASSERT_TRUE(active.cpuChart() && active.memoryChart());
    EXPECT_TRUE(active.cpuChart()->chart());

    // Opens the panel directly, without the rest or long press that the pointer needs.
    active.summary()->showPanel();
    ASSERT_TRUE(active.summary()->panel());
    EXPECT_EQ(active.summary()->panel()->width(), 300);
    EXPECT_EQ(active.summary()->panel()->performedAtText(), QStringLiteral("2026-01-01 11:30"));
    const auto rows = active.summary()->panel()->findChildren<HealthCheckRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->nameText(), QStringLiteral("CPU usage"));
    // The database check comes second although its record was given third, after memory, so the
    // rows do not follow the order of the records.
    EXPECT_EQ(rows[1]->nameText(), QStringLiteral("Database response time"));
    // The row shows the plain value in seconds, unlike the chart axis, which scales it to
    // milliseconds.
    EXPECT_EQ(rows[1]->valueText(), QStringLiteral("0.004"));
    active.summary()->hidePanel();

    // Stopped reporting: half opacity, "Terminated", but the charts still show the range.
    HealthTile terminated(data, "a", checkedAt);
    EXPECT_DOUBLE_EQ(terminated.opacity(), 0.5);
    ASSERT_TRUE(terminated.terminatedLabel());
    EXPECT_EQ(terminated.terminatedLabel()->text(), QStringLiteral("Terminated"));
    // A terminated server has no current checks to sum up, so callers have to expect a null
    // summary.
    EXPECT_EQ(terminated.summary(), nullptr);
    ASSERT_TRUE(terminated.databaseChart()->chart());
    EXPECT_EQ(terminated.databaseChart()->chart()->input().values->size(), 1u);

    // Active with no results in its latest slot: passed 0 / 0. Only CPU: no second row.
    HealthTile cpuOnly(data, "c", checkedAt);
    // The CPU result of "c" is from 10:28 and its latest connection slot is 10:29. Results are not
    // carried over from an older slot, so there are none to count.
    EXPECT_EQ(cpuOnly.summary()->text(), QStringLiteral("Passed 0 / 0 health checks"));
    // The CPU chart is left out too, although "c" has a CPU record: the second row is not shown
    // for CPU without memory.
    EXPECT_EQ(cpuOnly.cpuChart(), nullptr);
    EXPECT_EQ(cpuOnly.memoryChart(), nullptr);
    // The database part is still there but holds a text instead of a chart, so chart() has to be
    // checked for null before use.
    EXPECT_EQ(cpuOnly.databaseChart()->chart(), nullptr);
    EXPECT_EQ(cpuOnly.databaseChart()->noDataText(), QStringLiteral("No data for Database response time available"));
    EXPECT_EQ(cpuOnly.connectionChart()->chart()->input().values->size(), 1u);
}

// The page against the development server with its simulated history, at a fixed time.
class HealthPage : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Needs the temporary folder of the base fixture, so the base is set up first.
        demo = dev::createDemoProject(std::filesystem::path(m_dir.path().toStdString()));
        m_clock->time = kNow;
    }
    void TearDown() override {
        // The server goes before the base is torn down, since its database file and project lie in
        // the base's temporary folder.
        server.reset();
        AppFixture::TearDown();
    }

    // Not part of SetUp(), so that a test can look at the page while nothing is listening yet.
    void startServer() {
        dev::DevServerOptions options;
        options.projectDir = demo.directory;
        options.database = std::filesystem::path(m_dir.path().toStdString()) / "insights.sqlite";
        options.simulate = true;
        // History is simulated, but no background thread adds to it while a test runs. With the
        // fixed seed and clock this keeps the data the same between runs.
        options.simulationThread = false;
        options.seed = 7;
        options.clock = &serverClock;
        options.environment = shared::Environment{};
        server = std::make_unique<dev::DevServer>(options);
        server->start();
    }

    // Registers the demo project in the store's project list and makes it the current one. An
    // assertion that fails here leaves only this helper.
    void select(cells::Store& store) {
        auto project = store.notifier(projectListProvider).addProject(QString::fromStdString(demo.directory.string()));
        ASSERT_TRUE(project);
        store.set(projectProvider, project);
    }

    static bool waitFor(HealthViewer& viewer, HealthViewer::Showing state) {
        // Runs the event loop until the viewer reaches `state`, and gives false after 20 seconds.
        // The limit is generous because the viewer has to hear from a real server.
        return QTest::qWaitFor([&] { return viewer.showing() == state; }, 20000);
    }

    dev::DemoProject demo;
    // Declared before `server` and therefore destroyed after it, as the server holds a pointer to
    // this clock. It starts at `kNow`, the same instant as the application's clock.
    dev::ManualClock serverClock{dev::fromMicros(kNow.microsecondsSinceEpoch())};
    std::unique_ptr<dev::DevServer> server;
};

TEST_F(HealthPage, ShowsTheServersOfEachRangeAndRetriesAfterAFailure) {
    cells::Store store;
    provide(store);
    select(store);
    HealthViewer viewer(store);
    viewer.resize(1100, 820);
    viewer.show();

    // Nothing listens yet: the error view, with the toolbar still there to retry.
    ASSERT_TRUE(waitFor(viewer, HealthViewer::Showing::error));
    ASSERT_TRUE(viewer.errorView());

    startServer();
    // A second server that stopped reporting ten minutes ago.
    const DateTime gone = kNow - Duration::fromSeconds(600);
    // Rounded down to a slot's start: 10:20:20 becomes 10:20. The worker gets only a database
    // check, which is why its CPU chart is expected to be missing below.
    server->store().addHealth({healthMetric("worker", "quorvane_database", floorMinute(gone), 0.004)},
                              {connectionCounts("worker", floorMinute(gone), 2, 1, 0)});
    viewer.toolbar()->refreshButton()->click();
    // Checked without processing events in between, so the click itself has to switch the view to
    // loading.
    EXPECT_EQ(viewer.showing(), HealthViewer::Showing::loading);
    ASSERT_TRUE(waitFor(viewer, HealthViewer::Showing::data));

    struct Case {
        const HealthDateRange* range;
        int slotTotal;
        const char* name;
    };
    // The slot totals follow from the slot length of each range: 60 minutes, 5 x 24 = 120 hours
    // and 365 days.
    const std::vector<Case> cases = {{&HealthDateRange::lastHour, 60, "hour"},
                                     {&HealthDateRange::last5Days, 120, "days"},
                                     {&HealthDateRange::oneYear, 365, "year"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case is the range the page starts with and is already loaded; choosing it
        // again would not bring the loading state that is expected below.
        if (*c.range != store.read(healthDateRangeProvider)) {
            QMenu* menu = viewer.toolbar()->openRangeMenu();
            // The entry is found by its label, which is built from pointer and length because the
            // label need not end in a null character.
            for (QAction* action : menu->actions())
                if (action->text() == QString::fromUtf8(c.range->label.data(), qsizetype(c.range->label.size())))
                    action->trigger();
            menu->close();
            EXPECT_EQ(viewer.showing(), HealthViewer::Showing::loading);
            ASSERT_TRUE(waitFor(viewer, HealthViewer::Showing::data));
        }
        EXPECT_EQ(viewer.toolbar()->rangeText(), QString::fromUtf8(c.range->label.data(), qsizetype(c.range->label.size())));
        const auto tiles = viewer.tiles();
        ASSERT_EQ(tiles.size(), 2u);
        EXPECT_EQ(tiles[0]->serverId(), "default");
        EXPECT_TRUE(tiles[0]->isActiveServer());
        ASSERT_TRUE(tiles[0]->summary());
        // Only the total is fixed. Whether the checks passed, and how many, depends on the
        // simulated values.
        EXPECT_TRUE(tiles[0]->summary()->text().endsWith(QStringLiteral(" / 3 health checks")))
            << tiles[0]->summary()->text().toStdString();
        ASSERT_TRUE(tiles[0]->cpuChart() && tiles[0]->cpuChart()->chart());
        ASSERT_TRUE(tiles[0]->memoryChart() && tiles[0]->memoryChart()->chart());
        const auto& connections = tiles[0]->connectionChart()->chart()->layout();
        EXPECT_EQ(connections.slotCount(), c.slotTotal);
        // The simulated history fills the range (the current slot may still be empty).
        int filled = 0;
        for (const auto& p : connections.positions())
            filled += p.value.has_value();
        // Two slots may be empty, so the last hour needs at least 58 of 60. This catches history
        // that covers only part of the range.
        EXPECT_GE(filled, c.slotTotal - 2);
        EXPECT_EQ(tiles[1]->serverId(), "worker");
        EXPECT_DOUBLE_EQ(tiles[1]->opacity(), 0.5);
        EXPECT_EQ(tiles[1]->cpuChart(), nullptr);

        // Saves pictures of the page only when the variable names a folder; an ordinary run skips
        // the block. The folder has to exist, because save() does not create it and would fail the
        // test.
        if (const QByteArray dir = qgetenv("QUORVANE_HEALTH_SHOTS"); !dir.isEmpty()) {
            for (const auto brightness : {Brightness::light, Brightness::dark}) {
                applyTheme(brightness);
                QCoreApplication::processEvents();
                const QString name = QString::fromLatin1(dir) + QStringLiteral("/health-") +
                                     QString::fromLatin1(c.name) +
                                     (brightness == Brightness::light ? QStringLiteral("-light.png")
                                                                      : QStringLiteral("-dark.png"));
                EXPECT_TRUE(viewer.grab().save(name)) << name.toStdString();
            }
            // Back to the light theme, which the hover pictures and the next range rely on.
            applyTheme(Brightness::light);
            QCoreApplication::processEvents();
            // Compares addresses, which works because the table stores pointers to the range
            // constants themselves.
            if (c.range == &HealthDateRange::lastHour) {
                // The hover read-out and the check panel.
                TimeChart* chart = tiles[0]->connectionChart()->chart();
                const QPointF at(chart->width() * 0.7, chart->plotArea().center().y());
                QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(chart, &move);
                EXPECT_TRUE(chart->valuePopup());
                EXPECT_TRUE(viewer.grab().save(QString::fromLatin1(dir) + QStringLiteral("/health-hover-light.png")));
                tiles[0]->summary()->showPanel();
                EXPECT_TRUE(tiles[0]->summary()->panel()->grab().save(QString::fromLatin1(dir) +
                                                                      QStringLiteral("/health-checks-light.png")));
                tiles[0]->summary()->hidePanel();
                // Removes the hover pop-up, so it does not appear in the pictures of the next
                // range.
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(chart, &leave);
            }
        }
    }
}

TEST_F(HealthPage, RangeMenuBelowTheButton) {
    cells::Store store;
    provide(store);
    HealthToolbar toolbar(store);
    toolbar.resize(500, 44);
    toolbar.show();
    EXPECT_EQ(toolbar.rangeText(), QStringLiteral("Last hour"));
    EXPECT_EQ(toolbar.rangeButton()->width(), HealthToolbar::rangeContentWidth + 16);
    QMenu* menu = toolbar.openRangeMenu();
    // The width is fixed and does not depend on the labels or on the button.
    EXPECT_EQ(menu->width(), HealthToolbar::menuWidth);
    // 8 px left of the button's left edge, 4 px below its bottom edge.
    EXPECT_EQ(menu->pos(), toolbar.rangeButton()->mapToGlobal(QPoint(-8, toolbar.rangeButton()->height() + 4)));
    QStringList labels;
    for (QAction* action : menu->actions())
        labels << action->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Last hour"), QStringLiteral("Last 5 days"), QStringLiteral("1 year")}));
    // Runs the entry without a pointer, so the menu has to be closed separately. The label and the
    // store must both follow the choice.
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(store.read(healthDateRangeProvider), HealthDateRange::last5Days);
    EXPECT_EQ(toolbar.rangeText(), QStringLiteral("Last 5 days"));
}

TEST_F(HealthPage, SwitchingRangeWhileLoadingShowsTheLastChoice) {
    startServer();
    cells::Store store;
    provide(store);
    select(store);
    HealthViewer viewer(store);
    viewer.show();
    // The page is loading as soon as it is shown, before events are processed, so the two changes
    // below arrive while the first request is open.
    EXPECT_EQ(viewer.showing(), HealthViewer::Showing::loading);
    store.set(healthDateRangeProvider, HealthDateRange::last5Days);
    store.set(healthDateRangeProvider, HealthDateRange::oneYear);
    // The answers to the earlier choices are dropped however late they come (the cells' own tests
    // show that); the page shows the last choice's.
    ASSERT_TRUE(waitFor(viewer, HealthViewer::Showing::data));
    const auto tiles = viewer.tiles();
    // Only the simulated server is here, since this test adds no worker records.
    ASSERT_EQ(tiles.size(), 1u);
    // Slots of one day belong to the year. The granularity tells the loaded data apart from an
    // answer to an earlier choice, which the toolbar's text alone could not.
    EXPECT_EQ(tiles[0]->connectionChart()->chart()->input().granularity, HealthGranularity::day);
    EXPECT_EQ(viewer.toolbar()->rangeText(), QStringLiteral("1 year"));
}

} // namespace
} // namespace quorvane::app::testing
