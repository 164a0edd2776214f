#include "server_common/sqlite.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane::server_common::sqlite {
namespace {

TEST(Sqlite, BindsAndReadsEveryKindIncludingNull) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(i INTEGER, r REAL, s TEXT, n TEXT)");
    db.prepare("INSERT INTO t VALUES (?, ?, ?, ?)")
        .bind(1, std::int64_t{1} << 40)
        .bind(2, 2.5)
        .bind(3, std::string_view("a\0b", 3))
        .bind(4, std::optional<std::string>())
        .run();
    auto q = db.prepare("SELECT i, r, s, n FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), std::int64_t{1} << 40);
    EXPECT_DOUBLE_EQ(q.real(1), 2.5);
    EXPECT_EQ(q.text(2), std::string("a\0b", 3));
    EXPECT_FALSE(q.optionalText(3));
    EXPECT_FALSE(q.step());
}

TEST(Sqlite, ValuesNeverBecomeSql) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(s TEXT)");
    const std::string hostile = "x'); DROP TABLE t; --";
    db.prepare("INSERT INTO t VALUES (?)").bind(1, hostile).run();
    auto q = db.prepare("SELECT s FROM t WHERE s = ?");
    q.bind(1, hostile);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), hostile);
}

TEST(Sqlite, ErrorsCarryTheStatementAndAnUncommittedTransactionRollsBack) {
    Database db(":memory:");
    db.exec("CREATE TABLE t(i INTEGER NOT NULL)");
    EXPECT_THROW(db.prepare("SELEC nothing"), Error);
    try {
        db.prepare("INSERT INTO t VALUES (?)").bindNull(1).run();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.sql(), "INSERT INTO t VALUES (?)");
        EXPECT_NE(std::string(e.what()).find("NOT NULL"), std::string::npos);
    }
    {
        Database::Transaction tx(db);
        db.prepare("INSERT INTO t VALUES (1)").run();
    }
    {
        Database::Transaction tx(db);
        db.prepare("INSERT INTO t VALUES (2)").run();
        tx.commit();
    }
    auto q = db.prepare("SELECT group_concat(i) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "2");
}

TEST(Sqlite, FileDatabasesKeepCommittedData) {
    QTemporaryDir tmp;
    const std::string file = tmp.filePath("data.sqlite").toStdString();
    {
        Database db(file);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(i INTEGER)");
        db.prepare("INSERT INTO t VALUES (7)").run();
    }
    Database db(file);
    auto q = db.prepare("SELECT i FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 7);
    EXPECT_THROW(Database(tmp.filePath("missing/dir/x.sqlite").toStdString()), Error);
}

} // namespace
} // namespace quorvane::server_common::sqlite
