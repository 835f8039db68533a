/*
 * Lends SQLite connections from a bounded pool and wraps their statements, transactions and step
 * limits in objects that clean up on destruction. A caller acquires a connection, prepares a
 * statement from its cache, binds, steps and reads columns; destruction then runs backwards, the
 * statement freeing its cache entry before the connection returns to the pool. SQLite failures in
 * binding, stepping and executing become DbError. The pool's idle list, ticket queue and open
 * count share one mutex, while connections are opened and closed outside it.
 */
#include "store/sqlite.hpp"

#include "logging/logging.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

namespace larkspurnote {
namespace {

constexpr std::string_view kStoreSqliteLog = "larkspurnote_lib::db";
// How long SQLite keeps retrying a locked database before the call fails as busy.
constexpr int kBusyTimeoutMs = 5000;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace

// ---- Statement ----

Statement::Statement(Connection& connection, sqlite3_stmt* statement, bool* in_use, bool owned)
    : connection_(&connection), statement_(statement), in_use_(in_use), owned_(owned) {}

// The source is emptied so that its destructor returns at the null check; otherwise the statement
// would be finalized twice, or its cache entry marked free while still in use here.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), in_use_(other.in_use_), owned_(other.owned_) {
    other.statement_ = nullptr;
    other.in_use_ = nullptr;
    other.owned_ = false;
}

Statement::~Statement() {
    if (statement_ == nullptr) {
        return;
    }
    if (owned_) {
        sqlite3_finalize(statement_);
        return;
    }
    // A borrowed statement stays compiled for the next caller. The reset ends its hold on the
    // database, and clearing the bindings keeps old values from showing up in a later run that
    // binds fewer parameters.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (in_use_ != nullptr) {
        *in_use_ = false;
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    connection_->check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // A null data pointer would bind NULL, not an empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may be
    // gone before the first step.
    connection_->check(
        sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // A null data pointer would bind NULL; an empty image must still be stored as an (empty) blob.
    if (blob.empty()) {
        connection_->check(sqlite3_bind_zeroblob(statement_, index, 0));
    } else {
        connection_->check(sqlite3_bind_blob64(statement_, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    connection_->check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool Statement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Reached for every result other than a row or completion; throw_error does not return, so no
    // value is missing here.
    connection_->throw_error();
}

void Statement::run() {
    while (step()) {
    }
}

// The result of sqlite3_reset is ignored because it repeats the error of the last step, which
// step() has already thrown.
Statement& Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return *this;
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// A NULL column reads as 0; use column_is_null first where the two must differ.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The size is asked for after the text, since fetching the text may convert the value to UTF-8
    // and change its length. Building the string from that size keeps embedded NUL characters.
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (column_is_null(column)) {
        return std::nullopt;
    }
    return column_text(column);
}

std::optional<Bytes> Statement::column_optional_blob(int column) const {
    if (column_is_null(column)) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob, so a stored empty blob comes back as
    // empty Bytes, distinct from the nullopt of a NULL column.
    return data == nullptr ? Bytes() : Bytes(data, data + size);
}

// Compares names exactly, case included, and returns the first match when several columns share a
// name.
int Statement::column_index(std::string_view name) const {
    const int count = sqlite3_column_count(statement_);
    for (int column = 0; column < count; ++column) {
        const char* column_name = sqlite3_column_name(statement_, column);
        if (column_name != nullptr && name == column_name) return column;
    }
    throw DbError(SQLITE_ERROR, fmt::format("no column named {}", name));
}

// ---- Connection ----

struct Connection::CachedStatement {
    OwnedStatement statement;
    // Statement keeps a pointer to this flag. The cache holds entries through unique_ptr, so the
    // flag's address survives a rehash of the map.
    bool in_use = false;
    // Value of use_clock_ at the latest borrowing; the smallest one marks the entry to evict.
    std::uint64_t last_use = 0;
};

Connection::Connection(sqlite3* handle) : handle_(handle) {}

Connection::~Connection() {
    cache_.clear();  // statements are finalized before their connection closes
    sqlite3_close_v2(handle_);
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so one thread at a time may use
    // it; the pool lends each connection to a single holder.
    const int result = sqlite3_open_v2(
        file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (raw == nullptr) {
        throw DbError(SQLITE_NOMEM, "out of memory");
    }
    // A failed open usually still yields a handle, which carries the error message and must be
    // closed. Wrapping it before the result is checked lets throw_error read the message and the
    // destructor close the handle.
    std::unique_ptr<Connection> connection(new Connection(raw));
    if (result != SQLITE_OK) {
        connection->throw_error();
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    connection->exec("PRAGMA foreign_keys = ON");
    // Statement journals (each statement of a longer transaction keeps one, for its own rollback) stay in memory:
    // as temporary files they cost several writes per changed page, and a batch of inserts wrote many times the
    // database's size to them.
    connection->exec("PRAGMA temp_store = MEMORY");
    return connection;
}

// Reads the connection's most recent error, so it must be called before another SQLite call on the
// same handle replaces it.
void Connection::throw_error() const { throw DbError(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_)); }

void Connection::check(int result) const {
    if (result != SQLITE_OK) {
        throw_error();
    }
}

// Looks the exact SQL text up in the cache and lends a free entry. Otherwise it compiles the text
// and either caches the result or, when the entry is busy or no room can be made, hands it out as
// a private statement finalized after use.
Statement Connection::prepare(std::string_view sql) {
    auto found = cache_.find(std::string(sql));
    if (found != cache_.end() && !found->second->in_use) {
        found->second->in_use = true;
        found->second->last_use = ++use_clock_;
        // SQLite counts a statement's steps over all its runs and calls the progress handler at every multiple of
        // its interval: without this, a step budget would end a quick run of a statement used often before.
        sqlite3_stmt_status(found->second->statement.get(), SQLITE_STMTSTATUS_VM_STEP, 1);
        return Statement(*this, found->second->statement.get(), &found->second->in_use, false);
    }

    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                             nullptr));
    // SQLite reports success with a null statement for text holding just blanks or comments.
    if (raw == nullptr) {
        throw DbError(SQLITE_MISUSE, "empty SQL statement");
    }
    OwnedStatement statement(raw);
    if (found != cache_.end()) {
        // The cached copy is busy (a statement nested inside its own loop): use a private one.
        return Statement(*this, statement.release(), nullptr, true);
    }
    // Makes room by dropping the least recently used free entry. With last uses 3, 7 and 9 where 3
    // is in use, 7 goes: erasing a busy entry would finalize a statement someone is still
    // stepping. If all entries are busy, nothing is evicted.
    if (cache_.size() >= kStatementCacheSize) {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (!it->second->in_use && (oldest == cache_.end() || it->second->last_use < oldest->second->last_use)) {
                oldest = it;
            }
        }
        if (oldest == cache_.end()) {
            return Statement(*this, statement.release(), nullptr, true);
        }
        cache_.erase(oldest);
    }
    auto entry = std::make_unique<CachedStatement>();
    entry->statement = std::move(statement);
    entry->in_use = true;
    entry->last_use = ++use_clock_;
    // The raw pointer is taken before the entry moves into the map; the object itself stays where
    // it is.
    auto* cached = entry.get();
    cache_.emplace(std::string(sql), std::move(entry));
    return Statement(*this, cached->statement.get(), &cached->in_use, false);
}

void Connection::exec(std::string_view sql) {
    char* message = nullptr;
    // The copy supplies the terminating NUL that sqlite3_exec needs and a string_view may lack.
    const int result = sqlite3_exec(handle_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        // The message is copied so that SQLite's buffer can be freed before the throw.
        std::string text = message != nullptr ? message : sqlite3_errstr(result);
        sqlite3_free(message);
        throw DbError(sqlite3_extended_errcode(handle_), text);
    }
}

std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

// ---- Transaction ----

Transaction::Transaction(Connection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock up front, so the busy timeout applies instead of a late lock-upgrade failure.
    connection_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // SQLite ends the transaction itself after some failures (a full disk, no memory); there is nothing to undo then.
    if (!done_ && connection_.in_transaction()) {
        try {
            connection_.exec("ROLLBACK");
        } catch (const DbError& error) {
            // The pool discards a connection still inside a transaction.
            log_warn(kStoreSqliteLog, "[DB] ROLLBACK failed: {}", error.what());
        }
    }
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Set after COMMIT has succeeded: if it throws, for instance because the database is busy, the
    // destructor still sees an open transaction and rolls it back.
    done_ = true;
}

// ---- StepBudget ----

StepBudget::StepBudget(Connection& connection, int steps) : connection_(connection) {
    // A nonzero return from the handler interrupts the running statement. A connection has one
    // handler, so a second budget on it replaces the first, and destroying either removes
    // whichever is installed.
    sqlite3_progress_handler(connection_.handle_, steps, [](void*) { return 1; }, nullptr);
}

StepBudget::~StepBudget() { sqlite3_progress_handler(connection_.handle_, 0, nullptr, nullptr); }

// ---- Pool ----

PooledConnection::PooledConnection(Database& pool, std::unique_ptr<Connection> connection,
                                   std::chrono::steady_clock::time_point opened_at)
    : pool_(&pool), connection_(std::move(connection)), opened_at_(opened_at) {}

// Moving leaves the source's connection null, so just one of the two handles gives it back.
PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), opened_at_(other.opened_at_) {}

PooledConnection::~PooledConnection() {
    if (connection_) {
        // The pool is held by plain pointer, so the Database must outlive the handles it lends.
        pool_->give_back(std::move(connection_), opened_at_);
    }
}

Database::Database(std::filesystem::path file, PoolOptions options) : file_(std::move(file)), options_(options) {}

Database::~Database() = default;

std::shared_ptr<Database> Database::open(const std::filesystem::path& file, PoolOptions options) {
    std::shared_ptr<Database> database(new Database(file, options));
    database->acquire();  // opens one connection and hands it straight back
    return database;
}

std::size_t Database::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// The caller must hold mutex_. Removed connections leave the open count at once, freeing their
// slots before they are actually closed. Reaching a limit exactly is enough: with the defaults,
// 600 s idle or 1800 s since opening.
std::vector<Database::IdleConnection> Database::take_expired_locked(std::chrono::steady_clock::time_point now) {
    std::vector<IdleConnection> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
        if (now - it->idle_since >= options_.idle_timeout || now - it->opened_at >= options_.max_lifetime) {
            expired.push_back(std::move(*it));
            it = idle_.erase(it);
            --open_;
        } else {
            ++it;
        }
    }
    return expired;
}

PooledConnection Database::acquire() {
    using std::chrono::steady_clock;
    std::vector<IdleConnection> closing;  // destroyed after the lock below is released
    std::unique_lock lock(mutex_);
    const auto deadline = steady_clock::now() + options_.acquire_timeout;
    const std::uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    // The condition is tested before any waiting, so an uncontended call passes straight through.
    // Just the oldest ticket may pass, even if a later caller wakes first; that caller also clears
    // expired connections, which can open up a slot.
    const bool served = available_.wait_until(lock, deadline, [&] {
        if (waiting_.front() != ticket) {
            return false;
        }
        for (auto& expired : take_expired_locked(steady_clock::now())) {
            closing.push_back(std::move(expired));
        }
        return !idle_.empty() || open_ < options_.max_connections;
    });
    // Searched for by value because a caller that timed out may stand anywhere in the queue.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    if (!served) {
        lock.unlock();
        // Leaving may have put another ticket at the front. Everyone is woken, since notify_one
        // could pick a caller whose turn it is not.
        available_.notify_all();
        throw DbError(0, "timed out waiting for a database connection");
    }

    while (!idle_.empty()) {
        // Takes the most recently returned connection, so under light load the others stay idle
        // long enough to expire.
        IdleConnection candidate = std::move(idle_.back());
        idle_.pop_back();
        if (!candidate.connection->in_transaction()) {
            lock.unlock();
            available_.notify_all();
            return PooledConnection(*this, std::move(candidate.connection), candidate.opened_at);
        }
        --open_;
        closing.push_back(std::move(candidate));
    }

    // The slot is claimed before unlocking, because opening the file happens outside the lock.
    // With a maximum of 5 and 4 open, the count becomes 5 and the next caller waits; if opening
    // fails, it drops back to 4 and the waiters are woken.
    ++open_;
    lock.unlock();
    available_.notify_all();
    try {
        return PooledConnection(*this, Connection::open(file_), steady_clock::now());
    } catch (...) {
        lock.lock();
        --open_;
        lock.unlock();
        available_.notify_all();
        throw;
    }
}

void Database::give_back(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point opened_at) {
    const auto now = std::chrono::steady_clock::now();
    // Declared outside the locked block so that these connections close after the mutex is
    // released and do not hold up other callers.
    std::vector<IdleConnection> closing;
    {
        std::lock_guard lock(mutex_);
        // A connection left inside a transaction would hold locks for whoever takes it next.
        if (connection->in_transaction() || now - opened_at >= options_.max_lifetime) {
            --open_;
            closing.push_back({std::move(connection), opened_at, now});
        } else {
            idle_.push_back({std::move(connection), opened_at, now});
        }
        // Expiry is checked on returns and acquisitions, with no timer behind it, so an unused
        // pool keeps its idle connections until the next call.
        for (auto& expired : take_expired_locked(now)) {
            closing.push_back(std::move(expired));
        }
    }
    available_.notify_all();
}

}  // namespace larkspurnote
