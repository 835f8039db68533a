#include "store/sqlite.hpp"

#include "support/db_test_support.hpp"

#include <gtest/gtest.h>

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
    connection->prepare("INSERT INTO t VALUES (?, ?)").bind_all(std::string_view(), std::vector<std::uint8_t>()).run();
    auto query = connection->prepare("SELECT typeof(a), typeof(b), b FROM t");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column_text(0), "text");
    EXPECT_EQ(query.column_text(1), "blob");
    EXPECT_EQ(query.column_optional_blob(2), std::vector<std::uint8_t>());
}

}  // namespace
}  // namespace larkspurnote
