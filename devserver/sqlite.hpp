// A thin layer over SQLite: one connection, prepared statements with typed
// binding, and nothing else. Every statement is a constant SQL text; values
// only ever enter through bind.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::devserver {

// Any SQLite failure: a fault of the server, never of the request.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Clears earlier bindings and results, then binds the arguments to ?1, ?2, ...
  template <class... A>
  Statement& run(const A&... args) {
    reset();
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // The next row: true while there is one. The statement stays busy until it
  // returns false or the next run().
  bool step();
  // Runs to the end, for statements that return no rows.
  void exec() {
    while (step()) {
    }
  }
  // Ends a row read early, so the statement holds nothing open.
  void done() { sqlite3_reset(stmt_); }

  [[nodiscard]] std::int64_t int64(int col) const;
  [[nodiscard]] bool boolean(int col) const { return int64(col) != 0; }
  [[nodiscard]] std::string text(int col) const;
  [[nodiscard]] std::vector<std::uint8_t> blob(int col) const;
  [[nodiscard]] bool is_null(int col) const;
  [[nodiscard]] std::optional<std::int64_t> opt_int64(int col) const {
    return is_null(col) ? std::nullopt : std::optional(int64(col));
  }
  [[nodiscard]] std::optional<std::string> opt_text(int col) const {
    return is_null(col) ? std::nullopt : std::optional(text(col));
  }

 private:
  void reset();
  void bind(int i, std::int64_t v);
  void bind(int i, int v) { bind(i, static_cast<std::int64_t>(v)); }
  void bind(int i, std::uint32_t v) { bind(i, static_cast<std::int64_t>(v)); }
  void bind(int i, std::uint64_t v) { bind(i, static_cast<std::int64_t>(v)); }
  void bind(int i, bool v) { bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  void bind(int i, std::string_view v);
  void bind(int i, const std::string& v) { bind(i, std::string_view(v)); }
  void bind(int i, const char* v) { bind(i, std::string_view(v)); }
  void bind(int i, std::span<const std::uint8_t> v);
  void bind(int i, const std::vector<std::uint8_t>& v) {
    bind(i, std::span<const std::uint8_t>(v));
  }
  template <std::size_t N>
  void bind(int i, const std::array<std::uint8_t, N>& v) {
    bind(i, std::span<const std::uint8_t>(v));
  }
  void bind(int i, std::nullopt_t);
  template <class T>
  void bind(int i, const std::optional<T>& v) {
    if (v) {
      bind(i, *v);
    } else {
      bind(i, std::nullopt);
    }
  }
  void check(int rc, const char* what) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // ":memory:" or a file name; the file is created when missing.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The prepared statement of a constant SQL text, prepared on first use and
  // kept for the life of the connection. Callers pass string literals only.
  Statement& sql(const char* text);

  // The texts of the statements prepared so far.
  [[nodiscard]] std::vector<std::string> statements() const;
  // What EXPLAIN QUERY PLAN says of one of those statements, one step per
  // line; throws for a text that was never prepared here.
  [[nodiscard]] std::string query_plan(const std::string& prepared_text) const;

  [[nodiscard]] std::int64_t last_insert_id() const;
  [[nodiscard]] int changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Statement>> cache_;
};

// Every remaining row of the statement, each read by `read`.
template <class T, class F>
std::vector<T> rows(Statement& st, F read) {
  std::vector<T> out;
  while (st.step())
    out.push_back(read(st));
  return out;
}

// The first column of every remaining row, as ids.
inline std::vector<std::int64_t> ids(Statement& st) {
  return rows<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

// Whether the statement gives a row; the statement is reset.
inline bool any_row(Statement& st) {
  const bool found = st.step();
  st.done();
  return found;
}

// The first column of the first row as an integer: 0 when there is no row or
// the value is NULL. The statement is reset.
inline std::int64_t scalar(Statement& st) {
  st.step();
  const std::int64_t value = st.is_null(0) ? 0 : st.int64(0);
  st.done();
  return value;
}

// BEGIN IMMEDIATE … COMMIT, rolled back unless commit() was reached.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace vel::devserver
