#include "app/models/log_settings_override_model.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

LogSettingsOverride overrideOf(std::optional<std::string> endpoint, std::optional<std::string> method) {
    LogSettingsOverride o;
    o.endpoint = std::move(endpoint);
    o.method = std::move(method);
    return o;
}

// The values of one role down the list.
template <class T> std::vector<T> column(const QAbstractItemModel& model, int role) {
    std::vector<T> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.index(row, 0).data(role).value<T>());
    return out;
}

QStringList texts(const QAbstractItemModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data().toString();
    return out;
}

constexpr int kGlobal = static_cast<int>(LogSettingsOverrideModel::Kind::global);
constexpr int kHeading = static_cast<int>(LogSettingsOverrideModel::Kind::heading);
constexpr int kOverride = static_cast<int>(LogSettingsOverrideModel::Kind::override);

TEST(LogSettingsOverrideModel, ListsGlobalThenEndpointAndMethodOverridesUnderTheirHeadings) {
    LogSettingsOverrideModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);

    RuntimeSettings settings;
    // Mixed in the settings' list; grouped by kind in the pane, each group in list order.
    settings.logSettingsOverrides = {overrideOf("cart", "add"), overrideOf("cart", std::nullopt),
                                     overrideOf("item", "get"), overrideOf("auth", std::nullopt)};
    model.reset(&settings, std::nullopt);
    EXPECT_EQ(texts(model), (QStringList{"Global", "Endpoint overrides", "cart", "auth", "Method overrides",
                                         "cart.add", "item.get"}));
    EXPECT_EQ(column<int>(model, LogSettingsOverrideModel::KindRole),
              (std::vector<int>{kGlobal, kHeading, kOverride, kOverride, kHeading, kOverride, kOverride}));
    EXPECT_EQ(column<qulonglong>(model, LogSettingsOverrideModel::PositionRole),
              (std::vector<qulonglong>{0, 0, 1, 3, 0, 0, 2}));
    EXPECT_FALSE(model.index(0, 0).data(LogSettingsOverrideModel::PositionRole).isValid());
    // With nothing chosen, "Global" is the highlighted entry; headings cannot be selected.
    EXPECT_EQ(column<bool>(model, LogSettingsOverrideModel::HighlightedRole),
              (std::vector<bool>{true, false, false, false, false, false, false}));
    EXPECT_FALSE(model.flags(model.index(1, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.flags(model.index(2, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.rowOf(std::nullopt), 0);
    EXPECT_EQ(model.rowOf(std::size_t{2}), 6);
    EXPECT_EQ(model.rowOf(std::size_t{9}), -1);

    // Choosing an override highlights it alone; a list without method overrides has no such heading.
    settings.logSettingsOverrides = {overrideOf("cart", std::nullopt)};
    model.reset(&settings, std::size_t{0});
    EXPECT_EQ(texts(model), (QStringList{"Global", "Endpoint overrides", "cart"}));
    EXPECT_EQ(column<bool>(model, LogSettingsOverrideModel::HighlightedRole), (std::vector<bool>{false, false, true}));

    // Without settings (nothing loaded yet) the pane is empty.
    model.reset(nullptr, std::nullopt);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.rowOf(std::nullopt), -1);
}

} // namespace
} // namespace quorvane::app
