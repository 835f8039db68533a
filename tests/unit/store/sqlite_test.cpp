/*
 * Tests the connection pool, statement binding and step budget against real SQLite files, each
 * test in its own temporary folder. A lent connection goes back when its PooledConnection is
 * destroyed, so the scopes and resets here decide when the pool has one free. Expected failures
 * arrive as DbError, recognised by message or by SQLite code.
 */
#include "store/sqlite.hpp"

#include "support/db_test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

namespace larkspurnote {
namespace {

using testing::TempDir;

TEST(DatabasePool, LendsAtMostItsLimitAndServesAWaiterWhenOneComesBack) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 2;
    options.acquire_timeout = std::chrono::milliseconds(50);
    auto db = Database::open(dir / "pool.db", options);
    EXPECT_EQ(db->open_connections(), 1u);

    std::optional<PooledConnection> first(db->acquire());
    auto second = db->acquire();
    EXPECT_EQ(db->open_connections(), 2u);
    // Both leases are still held, so at a limit of 2 this call can only wait out its 50 ms and
    // throw.
    try {
        db->acquire();
        ADD_FAILURE() << "a third connection was lent";
    } catch (const DbError& error) {
        EXPECT_STREQ(error.what(), "timed out waiting for a database connection");
    }

    options.acquire_timeout = std::chrono::seconds(30);
    auto patient = Database::open(dir / "pool.db", options);
    std::optional<PooledConnection> a(patient->acquire());
    auto b = patient->acquire();
    auto waiter = std::async(std::launch::async, [&] { return patient->acquire()->changes(); });
    // Still unfinished after 20 ms means the waiter is blocked; the 30 s limit leaves ample time
    // for the reset below to free a connection.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    a.reset();
    EXPECT_EQ(waiter.get(), 0);
    EXPECT_EQ(patient->open_connections(), 2u);
}

TEST(DatabasePool, DropsAConnectionReturnedInsideATransaction) {
    TempDir dir;
    auto db = Database::open(dir / "pool.db");
    {
        auto connection = db->acquire();
        connection->exec("CREATE TABLE t (x)");
        // With no COMMIT, the lease ends at the brace inside an open transaction. The insert is
        // lost with the dropped connection, while table t, created before BEGIN, stays for the
        // count below.
        connection->exec("BEGIN; INSERT INTO t VALUES (1);");
    }
    EXPECT_EQ(db->open_connections(), 0u);
    auto connection = db->acquire();
    auto count = connection->prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 0);
}

TEST(Statement, BindsEmptyTextAndBlobAsValuesNotNull) {
    TempDir dir;
    auto db = Database::open(dir / "t.db");
    auto connection = db->acquire();
    connection->exec("CREATE TABLE t (a, b)");
    // A default string_view has a null data pointer and an empty vector may have one; SQLite binds
    // a null pointer as NULL, whatever the length.
    connection->prepare("INSERT INTO t VALUES (?, ?)").bind_all(std::string_view(), std::vector<std::uint8_t>()).run();
    auto query = connection->prepare("SELECT typeof(a), typeof(b), b FROM t");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column_text(0), "text");
    EXPECT_EQ(query.column_text(1), "blob");
    EXPECT_EQ(query.column_optional_blob(2), std::vector<std::uint8_t>());
}

// The budget holds for each run of a statement: a query well within it is never cut short, however often it ran.
TEST(StepBudget, EndsALongRunOnlyAndCountsEachRunOfACachedStatementAfresh) {
    TempDir dir;
    auto db = Database::open(dir / "t.db");
    auto connection = db->acquire();
    const auto count_to = [&](int last) {
        auto query = connection->prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT count(*) FROM n");
        query.bind_all(last).step();
        return query.column_int64(0);
    };
    StepBudget budget(*connection, 2000);
    for (int run = 0; run < 50; ++run) EXPECT_EQ(count_to(20), 20) << "run " << run;
    try {
        count_to(100'000);
        ADD_FAILURE() << "a run far over the budget went on to its end";
    } catch (const DbError& error) {
        EXPECT_EQ(error.code(), SQLITE_INTERRUPT);
    }
    // The interrupt ends only the run it hit: the same connection and budget still serve a short
    // one.
    EXPECT_EQ(count_to(20), 20);
}

}  // namespace
}  // namespace larkspurnote
