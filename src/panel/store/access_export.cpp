/*
 * Turns the SQL text of a preset table export into PresetRow values, and recognises an Access file
 * by its first bytes. The column names are read by hand from the first INSERT, because the table
 * must exist before SQLite can run that statement. SQLite then does the parsing of the values: the
 * whole text runs in an in-memory database under an authorizer, and the rows are read back and
 * checked column by column. Failures surface as std::runtime_error, and Scratch releases the
 * database on those ways out too.
 */
#include "panel/store/access_export.h"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "panel/runtime/text_case.h"

namespace panel::store {
namespace {

constexpr std::string_view kTable = "PRESET_DEFS";

using runtime::lower;

// The preset row's columns, in the order of PresetRow.
constexpr std::array<std::string_view, 8> kColumns = {
    "machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "min", "max", "pass"};
// The same columns in the same order as kColumns, spelled as error messages show them; kColumns
// itself stays in lower case because it is compared with lowered names.
constexpr std::array<std::string_view, 8> kNames = {
    "machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min", "Max", "Pass"};

// The text must be a number to its last character: "1.5" is taken, "1.5x" and "" are not.
// from_chars knows no leading '+', so it is stepped over, but it does read "inf" and "nan", which
// the finite check refuses.
std::optional<double> real(const std::string& t) {
  double d = 0;
  const char* end = t.data() + t.size();
  const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
  const auto [p, ec] = std::from_chars(begin, end, d);
  if (ec != std::errc() || p != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// A whole number given as a real: 3.0 is taken, a fraction is not rounded
// away.
std::optional<std::int64_t> whole(double d) {
  // The bound lies just under 2^53 (about 9.007e15), so a double that passes is an exact whole
  // number and the cast cannot overflow.
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  return std::nullopt;
}

// Tried as an integer first, so that long numbers keep all their digits. "3.0" stops at the point,
// goes through real() and comes out as 3; "2.5" gives nothing.
std::optional<std::int64_t> whole(const std::string& t) {
  std::int64_t n = 0;
  const char* end = t.data() + t.size();
  const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
  const auto [p, ec] = std::from_chars(begin, end, n);
  if (ec == std::errc() && p == end) return n;
  const std::optional<double> d = real(t);
  return d ? whole(*d) : std::nullopt;
}

// Reads the head of the first statement, "INSERT INTO `T` (`a`, `b`, ...)",
// and returns the column names. Identifiers may be in backquotes, double
// quotes or brackets, or bare.
class Head {
 public:
  explicit Head(std::string_view sql) : s_(sql) {}

  // Moves through the text once and stops after the closing parenthesis; what follows is left for
  // SQLite to judge. At least one column name is required, since "()" fails in identifier().
  std::vector<std::string> columns() {
    if (!word("INSERT") || !word("INTO")) fail();
    if (lower(identifier()) != lower(kTable)) {
      throw std::runtime_error("the export is not of the table PRESET_DEFS");
    }
    if (!symbol('(')) fail();
    std::vector<std::string> out;
    do {
      out.push_back(identifier());
    } while (symbol(','));
    if (!symbol(')')) fail();
    return out;
  }

 private:
  [[noreturn]] static void fail() {
    throw std::runtime_error("the export does not begin with an INSERT into PRESET_DEFS naming its columns");
  }
  void blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) ++i_;
  }
  bool word(std::string_view w) {
    blanks();
    if (s_.size() - i_ < w.size() || lower(s_.substr(i_, w.size())) != lower(w)) return false;
    i_ += w.size();
    return true;
  }
  // On a mismatch only blanks are consumed, so columns() can try ',' and then ')' at the same
  // place.
  bool symbol(char c) {
    blanks();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  std::string identifier() {
    blanks();
    if (i_ >= s_.size()) fail();
    const char open = s_[i_];
    // '\0' stands for a bare name, which has no closing character.
    const char close = open == '`' ? '`' : open == '"' ? '"' : open == '[' ? ']' : '\0';
    std::string name;
    if (close == '\0') {
      // Bytes from 0x80 up belong to the name, so that UTF-8 letters in it stay whole.
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) != 0 || s_[i_] == '_' ||
                                static_cast<unsigned char>(s_[i_]) >= 0x80)) {
        name += s_[i_++];
      }
      if (name.empty()) fail();
      return name;
    }
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] != close) {
        name += s_[i_];
      } else if (close != ']' && i_ + 1 < s_.size() && s_[i_ + 1] == close) {
        name += close;  // a doubled quote inside the name
        ++i_;
      } else {
        ++i_;
        return name;
      }
    }
    fail();
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Doubles the quotes inside, so a"b becomes "a""b" and any column name stays a single identifier
// in the CREATE TABLE.
std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (const char c : name) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

// The export may insert into its table and nothing else: no other table, no
// attached file, no function, no pragma.
int onlyTheInsert(void* /*unused*/, int action, const char* arg1, const char* /*arg2*/, const char* /*db*/,
                  const char* /*trigger*/) {
  // SQLite asks this while it prepares a statement; a denial makes the prepare fail, so run()
  // throws instead of passing over the statement.
  switch (action) {
    case SQLITE_INSERT: return arg1 != nullptr && lower(arg1) == lower(kTable) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:  // a VALUES list of many rows is run as a select of literals
    case SQLITE_TRANSACTION: return SQLITE_OK;
    default: return SQLITE_DENY;
  }
}

// The scratch database, closed on every way out.
struct Scratch {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  Scratch() {
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
      // The destructor does not run when the constructor throws, and SQLite may hand out a handle
      // even for a failed open.
      sqlite3_close(db);
      throw std::runtime_error("no scratch database for the export");
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    // The statement goes first: sqlite3_close refuses a connection that still has one. Finalizing
    // a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  void run(const std::string& sql, const std::string& what) const {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // Copied before the free below, as err is SQLite's own memory.
    const std::string msg = err != nullptr ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    if (rc != SQLITE_OK) throw std::runtime_error(what + ": " + msg);
  }
};

}  // namespace

bool isAccessHeader(std::string_view firstBytes) {
  // Four bytes are skipped and the 15 of the format name follow, hence 19.
  if (firstBytes.size() < 19) return false;
  const std::string_view kind = firstBytes.substr(4, 15);
  return kind == "Standard Jet DB" || kind == "Standard ACE DB";
}

std::vector<PresetRow> presetRowsFromExport(std::string_view sql) {
  if (sql.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};  // an empty table
  // SQLite would read the text only up to a NUL, and the rows after it
  // would be lost without a word.
  if (sql.find('\0') != std::string_view::npos) throw std::runtime_error("the export holds a NUL byte");
  const std::vector<std::string> columns = Head(sql).columns();

  Scratch s;
  std::string create = "CREATE TABLE " + std::string(kTable) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) create += (i != 0 ? ", " : "") + quoted(columns[i]);
  s.run(create + ")", "the export's columns");
  // Set only after the CREATE TABLE, which it would deny, and taken off again before the rows are
  // read, as reading a column is denied too.
  sqlite3_set_authorizer(s.db, onlyTheInsert, nullptr);
  s.run(std::string(sql), "the export's statements");
  sqlite3_set_authorizer(s.db, nullptr, nullptr);

  // Where each preset column stands among the export's, or -1.
  std::array<int, kColumns.size()> at{};
  at.fill(-1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string name = lower(columns[i]);
    for (std::size_t k = 0; k < kColumns.size(); ++k) {
      // An export naming `Pass`, `machine_type` gives at[7] = 0 and at[0] = 1; the others stay -1.
      if (name == kColumns[k] && at[k] < 0) at[k] = static_cast<int>(i);
    }
  }
  // SELECT * yields the columns in the order of the CREATE TABLE, so the places in `at` also serve
  // as column numbers of this statement.
  const std::string query = "SELECT * FROM " + std::string(kTable) + " ORDER BY rowid";
  if (sqlite3_prepare_v2(s.db, query.c_str(), -1, &s.st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("reading the export back: ") + sqlite3_errmsg(s.db));
  }
  sqlite3_stmt* st = s.st;
  std::vector<PresetRow> rows;
  std::size_t r = 0;
  int rc = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++r;
    // The value as the export wrote it, for a message.
    auto shown = [&](int i) {
      // Asking for the text may convert the value, after which its reported type is no longer
      // defined; the readers below therefore look at the type first. The length is asked for after
      // the text, so that it belongs to the converted form.
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return t != nullptr ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : "";
    };
    auto bad = [&](std::size_t k, int i, const char* what) {
      return std::runtime_error("row " + std::to_string(r) + ", column " + std::string(kNames[k]) + ": '" +
                                shown(i) + "' is not " + what);
    };
    // An empty text is kept as such here, while the two number readers turn it into NULL.
    auto text = [&](std::size_t k) -> std::optional<std::string> {
      const int i = at[k];
      if (i < 0 || sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
      if (sqlite3_column_type(st, i) != SQLITE_TEXT) throw bad(k, i, "a text");
      return shown(i);
    };
    auto integer = [&](std::size_t k) -> std::optional<std::int64_t> {
      const int i = at[k];
      if (i < 0) return std::nullopt;
      std::optional<std::int64_t> n;
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER: return sqlite3_column_int64(st, i);
        case SQLITE_FLOAT: n = whole(sqlite3_column_double(st, i)); break;
        case SQLITE_TEXT:
          if (shown(i).empty()) return std::nullopt;
          n = whole(shown(i));
          break;
        default: break;
      }
      // Reached with no value by a fraction, an unreadable text or a blob.
      if (!n) throw bad(k, i, "a whole number");
      return n;
    };
    auto number = [&](std::size_t k) -> std::optional<double> {
      const int i = at[k];
      if (i < 0) return std::nullopt;
      std::optional<double> d;
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          d = sqlite3_column_double(st, i);
          // A literal too large for a double, such as 9e999, arrives from SQLite as infinity.
          if (!std::isfinite(*d)) d.reset();
          break;
        case SQLITE_TEXT:
          if (shown(i).empty()) return std::nullopt;
          d = real(shown(i));
          break;
        default: break;
      }
      if (!d) throw bad(k, i, "a number");
      return d;
    };
    // The arguments are positions in kColumns; a change of order there must be followed here.
    rows.push_back(PresetRow{.machine_type = text(0),
                             .var_name = text(1),
                             .offset_or_bitno = integer(2),
                             .abs_min = number(3),
                             .abs_max = number(4),
                             .Min = number(5),
                             .Max = number(6),
                             .Pass = integer(7)});
  }
  // The loop also ends when a step fails; without this check the rows read so far would pass for
  // the whole table.
  if (rc != SQLITE_DONE)
    throw std::runtime_error(std::string("reading the export back: ") + sqlite3_errmsg(s.db));
  return rows;
}

}  // namespace panel::store
