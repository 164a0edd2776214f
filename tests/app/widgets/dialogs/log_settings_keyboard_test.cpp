// Log Settings without a pointer: the override list chosen and emptied with keys, the delete button a
// screen reader and the keyboard reach, and Tab in reading order (list, editor, buttons).

#include "log_settings_fixture.h"

#include "app/business/runtime_settings.h"
#include "app/models/log_settings_override_model.h"
#include "app/widgets/dialogs/log_settings.h"

#include <QAccessible>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace quorvane::app::testing {
namespace {

class LogSettingsKeyboardTest : public LogSettingsFixture {
protected:
    // The list row showing `text`.
    static QModelIndex rowOf(LogSettingsDialog& dialog, const QString& text) {
        auto* model = dialog.overrideList()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == text)
                return model->index(r, 0);
        return {};
    }
};

TEST_F(LogSettingsKeyboardTest, OverridesAreChosenAndDeletedWithKeysAndTheDeleteButton) {
    auto dialog = open();
    QListView* list = dialog->overrideList();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), QStringLiteral("Overrides"));
    // The keyboard starts in the list; "Global" shows no delete button.
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(dialog->deleteOverrideButton(), nullptr);

    dialog->addOverride("orders", std::nullopt);
    dialog->addOverride("greeting", std::nullopt);
    m_store->set(overrideSelectionProvider, std::optional<std::size_t>());
    ASSERT_TRUE(rowOf(*dialog, QStringLiteral("orders")).isValid());

    // Space on the current row chooses it, and a delete button shows for it.
    list->setFocus();
    list->setCurrentIndex(rowOf(*dialog, QStringLiteral("orders")));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(dialog->deleteOverrideButton());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->deleteOverrideButton())->text(QAccessible::Name),
              QStringLiteral("Delete Override"));
    QTest::mouseClick(dialog->deleteOverrideButton(), Qt::LeftButton);
    EXPECT_FALSE(rowOf(*dialog, QStringLiteral("orders")).isValid());
    EXPECT_TRUE(rowOf(*dialog, QStringLiteral("greeting")).isValid());

    // Delete on the current override deletes it; on a heading or "Global" nothing happens.
    list->setFocus();
    list->setCurrentIndex(rowOf(*dialog, QStringLiteral("Global")));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(rowOf(*dialog, QStringLiteral("greeting")).isValid());
    list->setCurrentIndex(rowOf(*dialog, QStringLiteral("greeting")));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(rowOf(*dialog, QStringLiteral("greeting")).isValid());
    EXPECT_EQ(loaded().logSettingsOverrides.size(), 0u);
}

TEST_F(LogSettingsKeyboardTest, TabGoesFromTheListThroughTheEditorToTheButtons) {
    auto dialog = open();
    dialog->addOverride("orders", std::nullopt);
    // The new editor shows once the event loop has run.
    ASSERT_TRUE(waitUntil([&] { return dialog->editor()->isVisible(); }));
    QListView* list = dialog->overrideList();
    list->setFocus();
    QStringList visited;
    QWidget* at = list;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        if (!at || at == list)
            break;
        visited << (dialog->editor()->isAncestorOf(at) ? QStringLiteral("editor")
                    : at == dialog->deleteOverrideButton() ? QStringLiteral("delete")
                                                           : QAccessible::queryAccessibleInterface(at)->text(QAccessible::Name));
    }
    visited.removeDuplicates();
    const qsizetype editor = visited.indexOf(QStringLiteral("editor"));
    const qsizetype remove = visited.indexOf(QStringLiteral("delete"));
    const qsizetype add = visited.indexOf(QStringLiteral("Add Override"));
    EXPECT_EQ(editor, 0) << visited.join(u',').toStdString();
    EXPECT_LT(editor, remove) << visited.join(u',').toStdString();
    EXPECT_LT(remove, add) << visited.join(u',').toStdString();
    EXPECT_TRUE(visited.contains(QStringLiteral("Save"))) << visited.join(u',').toStdString();
}

} // namespace
} // namespace quorvane::app::testing
