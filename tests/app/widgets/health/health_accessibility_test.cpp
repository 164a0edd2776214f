// The health page as assistive technology meets it: each chart a named table of its values with a
// summary and a "Copy Data" action, the check summary and rows as text, and the range selector a
// drop-down that reads its choice.

#include "app_fixture.h"
#include "health_records.h"

#include "app/business/health_data.h"
#include "app/widgets/charts/time_chart.h"
#include "app/widgets/health/health_tile.h"
#include "app/widgets/health/toolbar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::app::testing {
namespace {

using serialization::Duration;

// Puts one chart with two filled minutes in a shown window. It needs neither a store nor services,
// so it uses the plain test base.
class ChartAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        const DateTime start = DateTime::local(2026, 1, 1, 10);
        charts::TimeChartValues values;
        // Offsets of 300 and 360 seconds put the slots at 10:05 and 10:06 in a range from 10:00 to
        // 11:00. The numbers in each slot follow the order of `labels`: active, idle, closing. The
        // other 58 minutes have no entry at all, which is different from holding zeros.
        values[start + Duration::fromSeconds(60 * 5)] = {2, 1, 0};
        values[start + Duration::fromSeconds(60 * 6)] = {4, 0, 0};
        charts::TimeChartInput input;
        input.values = std::make_shared<charts::TimeChartValues>(values);
        input.start = start;
        input.end = start + Duration::fromSeconds(3600);
        input.granularity = HealthGranularity::minute;
        input.maxValue = 4;
        // Both units carry their own leading space, because they are joined directly to the
        // number. `unitOne` is the form for a shown 1.
        input.unit = QStringLiteral(" connections");
        input.unitOne = QStringLiteral(" connection");
        const QStringList labels{QStringLiteral("Active"), QStringLiteral("Idle"), QStringLiteral("Closing")};
        // The chart gets `window` as its parent and is deleted with it, so the raw pointer needs
        // no clean-up.
        chart = new TimeChart(input, fixedColors({Qt::green, Qt::yellow, Qt::red}), QStringLiteral("Open connections"),
                              new TimeChartLegend(labels, fixedColors({Qt::green, Qt::yellow, Qt::red})), &window);
        chart->setGeometry(10, 10, 600, 150);
        window.resize(640, 200);
        window.show();
    }

    QWidget window;
    TimeChart* chart = nullptr;
};

TEST_F(ChartAccessibilityTest, AChartIsANamedTableWithASummaryAndCopiesItsValues) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chart);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Open connections"));
    // Averages run over the slots that have values: Active is (2 + 4) / 2 = 3, not 6 spread over
    // sixty minutes. Idle is (1 + 0) / 2 = 0.5, which is shown as 1 and takes the singular unit.
    // Closing is 0 in both slots, and its peak names the earlier one, 10:05.
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("Open connections, last hour: Active average 3 connections, peak 4 connections at 10:06; "
                             "Idle average 1 connection, peak 1 connection at 10:05; "
                             "Closing average 0 connections, peak 0 connections at 10:05"));
    EXPECT_TRUE(iface->state().focusable);

    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount(), 3);
    // One row per filled slot and series: 2 slots x 3 series = 6. Rows go through the series of a
    // slot before the next slot, so row 3 is the first series of 10:06.
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->columnDescription(0), QStringLiteral("Time"));
    EXPECT_EQ(table->columnDescription(2), QStringLiteral("Value"));
    const QStringList row3{table->cellAt(3, 0)->text(QAccessible::Name), table->cellAt(3, 1)->text(QAccessible::Name),
                           table->cellAt(3, 2)->text(QAccessible::Name)};
    EXPECT_EQ(row3, (QStringList{QStringLiteral("2026-01-01 10:06"), QStringLiteral("Active"),
                                 QStringLiteral("4 connections")}));
    QAccessibleInterface* cell = table->cellAt(0, 1);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    // A cell must report the position it was asked for and lead back to its table, since a screen
    // reader moves between cells by these.
    EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 0);
    EXPECT_EQ(cell->tableCellInterface()->columnIndex(), 1);
    EXPECT_EQ(cell->tableCellInterface()->table(), iface);
    // The same cell is handed out again while the data stays.
    EXPECT_EQ(table->cellAt(0, 1), cell);
    // Valid rows are 0 to 5; one past the end gives null instead of a cell.
    EXPECT_EQ(table->cellAt(6, 0), nullptr);

    // "Copy Data", Ctrl+C and the values' text agree.
    const QString tsv = chart->valuesText();
    // Tab-separated text with a header line, in the same row order as the table, so it can be
    // pasted into a spreadsheet.
    EXPECT_TRUE(tsv.startsWith(QStringLiteral("Time\tSeries\tValue\n2026-01-01 10:05\tActive\t2 connections\n")))
        << tsv.toStdString();
    // Cleared before each copy, so that text left by an earlier one cannot make the comparison
    // pass.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QStringLiteral("Copy Data")));
    iface->actionInterface()->doAction(QStringLiteral("Copy Data"));
    EXPECT_EQ(QApplication::clipboard()->text(), tsv);
    QApplication::clipboard()->clear();
    // The key sequence is handled by the chart itself, so it has to have the focus first.
    chart->setFocus();
    QTest::keySequence(chart, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), tsv);

    // New data: the table reads it.
    charts::TimeChartInput next = chart->input();
    next.values = std::make_shared<charts::TimeChartValues>();
    chart->setInput(next);
    // `table` was fetched before the change and is asked again on purpose: it has to read the
    // chart's present input, not a snapshot from when it was made.
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(iface->text(QAccessible::Description).endsWith(QStringLiteral("no values")));
}

TEST(HealthAccessibility, TheCheckSummaryAndRowsReadAsText) {
    auto check = [](const std::string& name, double value, bool healthy) {
        return quorvane::test::healthMetric("s", name, DateTime{}, value, healthy);
    };
    const std::vector<ServerHealthMetric> latest{check("quorvane_database", 0.004, true), check("quorvane_cpu", 0.5, false)};
    HealthMetricSummary summary(latest, QDateTime(QDate(2026, 1, 1), QTime(11, 30)));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&summary);
    ASSERT_TRUE(iface);
    // A failed summary counts the failures, here one of two; a passed one counts the passes.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Failed 1 / 2 health checks"));
    const HealthCheckRow database(latest[0]), cpu(latest[1]);
    // The description joins the rows' own texts in the order of `latest`, so the spoken summary
    // and the visible rows cannot drift apart.
    EXPECT_EQ(iface->text(QAccessible::Description), database.accessibleText() + QStringLiteral("; ") + cpu.accessibleText());
    // The cast is needed only because queryAccessibleInterface() takes a non-const object.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<HealthCheckRow*>(&cpu))->text(QAccessible::Name),
              cpu.nameText() + QStringLiteral(": ") + cpu.valueText() + QStringLiteral(", failed"));
}

// A keyboard user reaches the check summary with Tab (its name and checks are read on focus) and
// opens and closes its panel of checks as the pointer does.
TEST(HealthAccessibility, TheCheckSummaryIsATabStopThatOpensItsChecks) {
    ServerHealthMetric metric;
    metric.name = "quorvane_database";
    metric.serverId = "s";
    metric.isHealthy = true;
    metric.value = 0.004;
    metric.granularity = 1;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Qt's default tab order follows the order in which the children are created, so the three
    // widgets are made in the order the test tabs through them.
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* summary = new HealthMetricSummary({metric}, QDateTime(QDate(2026, 1, 1), QTime(11, 30)), &window);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    layout->addWidget(before);
    layout->addWidget(summary);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus moves between widgets only in the active window, so the key presses below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), summary);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(summary);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_TRUE(iface->state().focusable);
    EXPECT_TRUE(iface->state().focused);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Passed 1 / 1 health checks"));
    EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
    // The null check covers the time before the panel is first opened.
    auto panelShown = [&] { return summary->panel() && summary->panel()->isVisible(); };
    // Escape closes the panel at the end of each pass, so Return starts from the same closed state
    // as Space did.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(summary, key);
        EXPECT_TRUE(panelShown()) << "key " << key;
        QTest::keyClick(summary, Qt::Key_Escape);
        EXPECT_FALSE(panelShown()) << "key " << key;
    }
    // Leaving by Tab closes an open panel and goes on in reading order; Shift+Tab comes back.
    QTest::keyClick(summary, Qt::Key_Space);
    // Sent to the summary while its panel is open: a single Tab has to close the panel and also
    // move the focus on.
    QTest::keyClick(summary, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_FALSE(panelShown());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), summary);
}

class RangeAccessibilityTest : public AppFixture {};

TEST_F(RangeAccessibilityTest, TheRangeSelectorIsADropDownThatReadsItsChoice) {
    cells::Store store;
    provide(store);
    HealthToolbar toolbar(store);
    toolbar.resize(500, 44);
    toolbar.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toolbar.rangeButton());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Time range"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Last hour"));
    // Start 0 and end -1 ask for the whole text.
    EXPECT_EQ(iface->textInterface()->text(0, -1), QStringLiteral("Last hour"));
    // The label and chevron inside are no controls of their own.
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toolbar.refreshButton())->text(QAccessible::Name),
              QStringLiteral("Refresh"));

    // Its action opens the menu, at the range shown; choosing another is read back.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press action has to return with the menu still open, otherwise there would be no active
    // popup to find here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // The active action is where the arrow keys start, so opening the menu has to put it on the
    // current choice.
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Last hour"));
    // Entry 1 is "Last 5 days". trigger() runs the action but does not dismiss the menu as a mouse
    // click would, hence the close().
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Last 5 days"));
    // The choice went through the shared store, not only into the button's text.
    EXPECT_EQ(store.read(healthDateRangeProvider), HealthDateRange::last5Days);
}

} // namespace
} // namespace quorvane::app::testing
