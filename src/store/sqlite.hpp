#pragma once
// SQLite through its C API: a small pool of connections, prepared statements with bound values, transactions.
// It knows no table; the clip database's layout is store/schema's.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace larkspurnote {

using Bytes = std::vector<std::uint8_t>;

// A failed database operation. what() is the text the pages are shown.
class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // SQLite's extended result code; 0 for failures of the pool itself.
    int code() const noexcept { return code_; }

private:
    int code_;
};

class Connection;

// One prepared statement, borrowed from its connection's cache; it is reset and handed back when destroyed.
// Values are only ever bound, never spliced into the SQL text.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bind(int index, std::nullopt_t);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Binds the arguments to the parameters 1, 2, ... in order.
    template <typename... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when the statement is done. Throws DbError.
    bool step();
    // Steps until the statement is done.
    void run();
    // Makes the statement ready to be bound and run again.
    Statement& reset();

    bool column_is_null(int column) const;
    std::int64_t column_int64(int column) const;
    std::string column_text(int column) const;
    std::optional<std::string> column_optional_text(int column) const;
    std::optional<Bytes> column_optional_blob(int column) const;
    // The index of the result column called `name`; throws DbError when the statement yields none by that name.
    int column_index(std::string_view name) const;

private:
    friend class Connection;
    Statement(Connection& connection, sqlite3_stmt* statement, bool* in_use, bool owned);

    Connection* connection_;
    sqlite3_stmt* statement_;
    bool* in_use_;  // the cache entry's flag; null for a statement prepared outside the cache
    bool owned_;
};

// One open SQLite connection with its settings applied and its prepared-statement cache.
class Connection {
public:
    static constexpr std::size_t kStatementCacheSize = 100;

    // Opens read-write, creating the file when missing; foreign keys on, 5 s busy timeout.
    static std::unique_ptr<Connection> open(const std::filesystem::path& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Statement prepare(std::string_view sql);
    // Runs SQL without parameters (one or more statements).
    void exec(std::string_view sql);
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool in_transaction() const;

    [[noreturn]] void throw_error() const;
    void check(int result) const;

private:
    explicit Connection(sqlite3* handle);

    friend class StepBudget;
    struct CachedStatement;
    sqlite3* handle_;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> cache_;
    std::uint64_t use_clock_ = 0;
};

// Commits on commit(); rolls back when left without committing (an exception, an early return).
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

// While alive, a statement run on the connection gives up with SQLITE_INTERRUPT once it has taken about `steps`
// virtual-machine instructions: a plan that is quick for most inputs can be tried first and the rest sent elsewhere.
class StepBudget {
public:
    StepBudget(Connection& connection, int steps);
    ~StepBudget();
    StepBudget(const StepBudget&) = delete;
    StepBudget& operator=(const StepBudget&) = delete;

private:
    Connection& connection_;
};

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
    std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
};

class Database;

// A connection lent by the pool; it goes back when this handle is destroyed.
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    ~PooledConnection();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

private:
    friend class Database;
    PooledConnection(Database& pool, std::unique_ptr<Connection> connection,
                     std::chrono::steady_clock::time_point opened_at);

    Database* pool_;
    std::unique_ptr<Connection> connection_;
    std::chrono::steady_clock::time_point opened_at_;
};

// The shared handle to the clip database: a pool of at most max_connections connections, none held in advance.
// Callers wait in arrival order, at most acquire_timeout; connections idle too long or open too long are closed.
class Database {
public:
    // Opens the first connection at once (so a file that cannot be opened fails here) and keeps it idle.
    static std::shared_ptr<Database> open(const std::filesystem::path& file, PoolOptions options = {});
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Throws DbError when no connection can be had in time or opening one fails.
    PooledConnection acquire();

    const std::filesystem::path& file() const { return file_; }
    std::size_t open_connections() const;

private:
    friend class PooledConnection;
    struct IdleConnection {
        std::unique_ptr<Connection> connection;
        std::chrono::steady_clock::time_point opened_at;
        std::chrono::steady_clock::time_point idle_since;
    };

    Database(std::filesystem::path file, PoolOptions options);
    void give_back(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point opened_at);
    // Closes idle connections past their idle time or lifetime; returns them so they close outside the lock.
    std::vector<IdleConnection> take_expired_locked(std::chrono::steady_clock::time_point now);

    std::filesystem::path file_;
    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<IdleConnection> idle_;
    std::deque<std::uint64_t> waiting_;  // tickets of blocked callers, oldest first
    std::uint64_t next_ticket_ = 0;
    std::size_t open_ = 0;
};

}  // namespace larkspurnote
