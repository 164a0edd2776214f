/*
 * Checks that the query details dialog can lay a query out over several lines and give back the
 * original text, and that the colouring follows the new layout. It also tests the helper that
 * lists controls without an accessible name, because the dialog test relies on an empty list from
 * it.
 */
#include "app_fixture.h"

#include "../../../support/accessible_names.h"

#include "app/theme/sql_theme.h"
#include "app/widgets/common/monospace_text_box.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/logs/entry_details_dialogs.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quorvane::app::testing {
namespace {

class QueryFormatTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        provide(m_store);
    }
    cells::Store m_store;
};

TEST_F(QueryFormatTest, FormatLaysTheQueryOutAndBackWithoutTouchingStrings) {
    service_client::QueryLogEntry q;
    q.serverId = "default";
    // The literal holds two spaces and a comma, which a layout that ignored quotes would collapse
    // or break at. The AND after it must still start a line of its own.
    q.query = "SELECT id, name FROM users WHERE note = 'a  b, c' AND id = 1";
    QueryLogEntryDetailsDialog dialog(q, m_store);
    QCoreApplication::processEvents(); // the first colouring is queued
    QPushButton* format = dialog.formatButton();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->text(), QStringLiteral("Format"));
    EXPECT_TRUE(format->isCheckable());
    EXPECT_FALSE(format->isChecked());
    EXPECT_TRUE(dialog.doneButton()->isDefault());
    EXPECT_FALSE(format->autoDefault());
    EXPECT_EQ(dialog.queryBox()->text(), QString::fromStdString(q.query));
    EXPECT_EQ(test::unnamedControls(&dialog), QStringList());

    format->click();
    EXPECT_EQ(dialog.queryBox()->text(),
              QStringLiteral("SELECT\n  id,\n  name\nFROM users\nWHERE note = 'a  b, c'\n  AND id = 1"));
    // The laid-out text is highlighted too: FROM on its own line in the keyword colour.
    const QTextBlock from = dialog.queryBox()->editor()->document()->findBlockByNumber(3);
    // Block 3 is the fourth line: blocks 0 to 2 hold SELECT, id and name.
    const auto formats = from.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    // Start 0 and length 4 cover just the word FROM, so the table name lies outside this range.
    EXPECT_EQ(formats.front().start, 0);
    EXPECT_EQ(formats.front().length, 4);
    EXPECT_EQ(formats.front().format.foreground().color(), sqlColors(brightnessOf(dialog.queryBox())).keyword);

    format->click();
    EXPECT_EQ(dialog.queryBox()->text(), QString::fromStdString(q.query));
}

// The check the dialogs above rely on finds a field without a name and accepts it once named.
TEST(UnnamedControls, AreFoundAndNamedOnesPass) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(new QPushButton(QStringLiteral("Done")));
    root.show();
    // The button passes through its text, so only the field counts. The assertion also guards the
    // call to front() below.
    ASSERT_EQ(test::unnamedControls(&root).size(), 1);
    EXPECT_TRUE(test::unnamedControls(&root).front().contains(QStringLiteral("QLineEdit")));
    field->setAccessibleName(QStringLiteral("Query"));
    EXPECT_EQ(test::unnamedControls(&root), QStringList());
}

} // namespace
} // namespace quorvane::app::testing
