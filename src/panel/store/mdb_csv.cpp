/*
 * Turns CSV text into preset rows in two passes. The text is first split character by character
 * into records of fields that remember whether they were quoted; the first record then serves as
 * the header, which fixes where each preset column stands, and the later ones are converted field
 * by field into rows. Both passes report bad input by throwing, so a caller gets either all rows
 * or none. The header check for database files is separate and works on raw bytes.
 */
#include "store/mdb_csv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace panel::store {
namespace {

// The quoted flag outlives the quotes themselves: it is what later tells an empty text from NULL.
struct Field {
  std::string text;
  bool quoted = false;
};

// Splits the text into records of fields. A quoted field may hold commas,
// doubled quotes and line breaks; a CR before a record's LF is dropped.
std::vector<std::vector<Field>> records(std::string_view csv) {
  std::vector<std::vector<Field>> out;
  std::vector<Field> record;
  Field field;
  bool inQuotes = false;
  bool afterQuote = false;  // the closing quote of a field was read
  int line = 1;
  // The field is replaced after the move so that the next one starts empty and unquoted.
  auto endField = [&] {
    record.push_back(std::move(field));
    field = Field{};
    afterQuote = false;
  };
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (inQuotes) {
      if (c == '"') {
        // A doubled quote stands for one quote and does not end the field: "a""b" reads as a"b.
        if (i + 1 < csv.size() && csv[i + 1] == '"') {
          field.text += '"';
          ++i;
        } else {
          inQuotes = false;
          afterQuote = true;
        }
      } else {
        if (c == '\n') ++line;
        field.text += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
    } else if (c == '\n' || (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n')) {
      if (c == '\r') ++i;
      endField();
      out.push_back(std::move(record));
      record.clear();
      ++line;
    } else if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      inQuotes = true;
    } else if (afterQuote) {
      throw std::runtime_error("line " + std::to_string(line) + ": text after a closing quote");
    } else {
      field.text += c;
    }
  }
  if (inQuotes) throw std::runtime_error("line " + std::to_string(line) + ": a quoted field is not closed");
  // The last record may lack its line break. A text ending in "a," still gets its final empty
  // field, while one ending in a line break adds no further record.
  if (!record.empty() || !field.text.empty() || field.quoted) {
    endField();
    out.push_back(std::move(record));
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// The preset row's columns, in the order of PresetRow.
constexpr std::array<std::string_view, 8> kColumns = {
    "machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "min", "max", "pass"};
// Spelled for error messages; the indexes must match those of kColumns.
constexpr std::array<std::string_view, 8> kNames = {
    "machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min", "Max", "Pass"};

std::optional<double> real(const std::string& t) {
  double d = 0;
  const char* end = t.data() + t.size();
  const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
  const auto [p, ec] = std::from_chars(begin, end, d);
  // The whole text must be used up, so "12mm" is refused, as are "inf", "nan" and values out of
  // range such as 1e999.
  if (ec != std::errc() || p != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// A whole number; an exported Single or Double column writes 3 as 3.0 or
// 3.000000, which is taken, but a fraction is not rounded away.
std::optional<std::int64_t> whole(const std::string& t) {
  std::int64_t n = 0;
  const char* end = t.data() + t.size();
  const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
  const auto [p, ec] = std::from_chars(begin, end, n);
  // Tried first so that large integers keep all 64 bits. For "3.0" it stops at the point, and the
  // detour through double gives 3; "2.5" gives nothing.
  if (ec == std::errc() && p == end) return n;
  const std::optional<double> d = real(t);
  // Below 9.0e15 a double holds every whole number exactly, and the cast cannot overflow.
  if (d && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

}  // namespace

bool isAccessHeader(std::string_view firstBytes) {
  // The name takes bytes 4 to 18, hence at least 19 bytes.
  if (firstBytes.size() < 19) return false;
  const std::string_view kind = firstBytes.substr(4, 15);
  return kind == "Standard Jet DB" || kind == "Standard ACE DB";
}

std::vector<PresetRow> presetRowsFromCsv(std::string_view csv) {
  const std::vector<std::vector<Field>> recs = records(csv);
  if (recs.empty()) throw std::runtime_error("the export has no header line");
  // Where each preset column stands in a record, or -1 when the text lacks it.
  std::array<int, kColumns.size()> at{};
  at.fill(-1);
  const std::vector<Field>& header = recs.front();
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = lower(header[i].text);
    for (std::size_t k = 0; k < kColumns.size(); ++k) {
      // If a column name occurs twice in the header, the first one counts.
      if (name == kColumns[k] && at[k] < 0) at[k] = static_cast<int>(i);
    }
  }
  std::vector<PresetRow> rows;
  rows.reserve(recs.size() - 1);
  for (std::size_t r = 1; r < recs.size(); ++r) {
    const std::vector<Field>& rec = recs[r];
    // A shorter record is accepted; its absent fields become NULL. The number r counts records
    // after the header, not lines of text, which differ once a quoted field holds a line break.
    if (rec.size() > header.size()) {
      throw std::runtime_error("row " + std::to_string(r) + ": " + std::to_string(rec.size()) +
                               " fields, the header has " + std::to_string(header.size()));
    }
    // A field that is absent, or empty and unquoted, is NULL; an empty quoted
    // field is an empty text, and no number.
    auto field = [&](std::size_t k) -> const Field* {
      if (at[k] < 0 || static_cast<std::size_t>(at[k]) >= rec.size()) return nullptr;
      const Field& f = rec[static_cast<std::size_t>(at[k])];
      return f.text.empty() && !f.quoted ? nullptr : &f;
    };
    auto bad = [&](std::size_t k, const std::string& t, const char* what) {
      return std::runtime_error("row " + std::to_string(r) + ", column " + std::string(kNames[k]) + ": '" +
                                t + "' is not " + what);
    };
    auto text = [&](std::size_t k) -> std::optional<std::string> {
      const Field* f = field(k);
      return f != nullptr ? std::optional<std::string>(f->text) : std::nullopt;
    };
    auto integer = [&](std::size_t k) -> std::optional<std::int64_t> {
      const Field* f = field(k);
      // For a number column even a quoted empty field is NULL, unlike in a text column.
      if (f == nullptr || f->text.empty()) return std::nullopt;
      const auto n = whole(f->text);
      if (!n) throw bad(k, f->text, "a whole number");
      return n;
    };
    auto number = [&](std::size_t k) -> std::optional<double> {
      const Field* f = field(k);
      if (f == nullptr || f->text.empty()) return std::nullopt;
      const auto d = real(f->text);
      if (!d) throw bad(k, f->text, "a number");
      return d;
    };
    // The indexes are positions in kColumns. The fields are converted in this order, so the first
    // bad one in it is the one reported.
    rows.push_back(PresetRow{.machine_type = text(0),
                             .var_name = text(1),
                             .offset_or_bitno = integer(2),
                             .abs_min = number(3),
                             .abs_max = number(4),
                             .Min = number(5),
                             .Max = number(6),
                             .Pass = integer(7)});
  }
  return rows;
}

}  // namespace panel::store
