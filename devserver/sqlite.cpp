/*
 * Wraps one SQLite connection, turning failures to open, prepare, bind or step into DbError.
 * Database prepares each SQL text on first use and hands out the cached Statement, which callers
 * bind with run() and then step. A statement has a single cursor shared by everyone using that
 * text, so its rows must be finished before it is run again. Transaction issues its BEGIN, COMMIT
 * and ROLLBACK through the same cache.
 */
#include "devserver/sqlite.hpp"

#include <memory>

namespace vel::devserver {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    throw DbError(std::string("preparing a statement failed: ") + sqlite3_errmsg(db));
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::check(int rc, const char* what) const {
  if (rc != SQLITE_OK)
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// At the end of the rows the statement is reset, so calling step() again after false would run it
// anew with the same bindings.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return false;
  }
  // The message is copied before the reset, as later SQLite calls may overwrite it.
  const std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw DbError("a statement failed: " + msg);
}

void Statement::bind(int i, std::int64_t v) {
  check(sqlite3_bind_int64(stmt_, i, v), "binding");
}

void Statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may be gone by the
  // time the statement is stepped.
  check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "binding");
}

void Statement::bind(int i, std::span<const std::uint8_t> v) {
  // A zero-length blob is still a blob, not NULL.
  static constexpr std::uint8_t kEmpty = 0;
  check(sqlite3_bind_blob64(stmt_, i, v.empty() ? &kEmpty : v.data(), v.size(), SQLITE_TRANSIENT),
        "binding");
}

void Statement::bind(int i, std::nullopt_t) {
  check(sqlite3_bind_null(stmt_, i), "binding");
}

std::int64_t Statement::int64(int col) const {
  return sqlite3_column_int64(stmt_, col);
}

std::string Statement::text(int col) const {
  // The text is fetched before its size, because fetching may convert the value and change the
  // byte count. NULL and empty text both come back as an empty string; is_null() tells them apart.
  const auto* p = sqlite3_column_text(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0)
    return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::vector<std::uint8_t> Statement::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0)
    return {};
  return std::vector<std::uint8_t>(p, p + n);
}

bool Statement::is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not
// use it at the same time.
Database::Database(const std::string& path) {
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still leave a handle, and the destructor won't run after a throw from the
    // constructor, so it is closed here, after the message was copied out of it.
    sqlite3_close(db_);
    throw DbError("opening the database " + path + " failed: " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  // A database file is written ahead (WAL) and synced at checkpoints only: a
  // commit then costs one append instead of several fdatasync calls, and a
  // crash of the machine can lose at most the latest commits, never the
  // file's consistency. An in-memory database has no file to sync.
  const char* file = sqlite3_db_filename(db_, "main");
  if (file != nullptr && *file != '\0') {
    char* error = nullptr;
    const int pragma_rc = sqlite3_exec(
        db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, &error);
    if (pragma_rc != SQLITE_OK) {
      const std::string msg = error != nullptr ? error : sqlite3_errstr(pragma_rc);
      sqlite3_free(error);
      sqlite3_close(db_);
      throw DbError("setting up the database " + path + " failed: " + msg);
    }
  }
}

Database::~Database() {
  // Statements must be finalized first: sqlite3_close refuses to close a connection that still has
  // some.
  cache_.clear();
  sqlite3_close(db_);
}

Statement& Database::sql(const char* text) {
  // The key is the pointer, not the characters, so the text has to stay unchanged at its address
  // as long as the cache lives.
  auto it = cache_.find(text);
  if (it == cache_.end()) {
    it = cache_.emplace(text, std::make_unique<Statement>(db_, text)).first;
  }
  return *it->second;
}

std::vector<std::string> Database::statements() const {
  std::vector<std::string> out;
  out.reserve(cache_.size());
  for (const auto& [text, st] : cache_)
    out.emplace_back(text);
  return out;
}

std::string Database::query_plan(const std::string& prepared_text) const {
  const char* known = nullptr;
  for (const auto& [text, st] : cache_) {
    if (prepared_text == text)
      known = text;
  }
  if (known == nullptr)
    throw DbError("no such prepared statement");
  const std::string explain = std::string("EXPLAIN QUERY PLAN ") + known;
  // A separate statement is used, so the cached one keeps its bindings and position.
  Statement st(db_, explain.c_str());
  std::string plan;
  // The columns are id, parent, notused and detail.
  while (st.step())
    plan += st.text(3) + "\n";
  return plan;
}

std::int64_t Database::last_insert_id() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
  return sqlite3_changes(db_);
}

Transaction::Transaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock at the start rather than at the first write. Transactions don't
  // nest: a BEGIN inside another one fails and throws.
  db_.sql("BEGIN IMMEDIATE").exec();
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.sql("ROLLBACK").exec();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done here
    }
  }
}

void Transaction::commit() {
  db_.sql("COMMIT").exec();
  // Set only once COMMIT has succeeded; if it throws, the destructor still attempts the rollback.
  done_ = true;
}

}  // namespace vel::devserver
