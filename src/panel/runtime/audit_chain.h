// The chain of the audit trail: every line carries its sequence number
// ("seq") and the hash of the line before it ("prev"), so that a line
// changed, removed or put elsewhere afterwards no longer fits the line
// after it. The hash is BLAKE2b (32 bytes, as lower-case hex) of the line's
// canonical form: its keys sorted at every level, written compactly. The
// canonical form is what a copy that keeps the line as a JSON value (the
// server's jsonb) gives back too, so the chain can be checked there as well.
//
// The first line of a trail chains to nothing ("prev" empty); the first line
// of a file after a rotation chains to the last line of the rotated file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/json/json_fwd.h"

namespace panel::runtime::audit {

// The keys sorted at every level, compact.
std::string canonical(const json::Json& line);
// The hash the next line's "prev" holds for `line`; for a text that is no
// JSON object, the hash of the text itself (a damaged line still chains).
std::string hashOf(std::string_view line);
// Sets "seq" (one more than the line before, 1 for the first) and "prev" of
// `line`, given the text of the line before it (empty: none).
void chainAfter(json::Json& line, std::string_view previous);

// One line of a kept trail: where it stands and its text.
struct Line {
  std::string source;      // "Log/audit.1.jsonl", or the server's table
  std::size_t number = 0;  // from 1 within its source
  std::string text;
};

// The first line that does not fit the trail before it.
struct Misfit {
  enum class Kind : std::uint8_t {
    Changed,    // the line (or the one before it) is not what was written
    Removed,    // lines are missing before it
    Reordered,  // it stands elsewhere than it was written
    NotALine,   // no audit line at all (no JSON object)
    Unchained,  // carries no chain within a chained trail
  };
  Kind kind = Kind::Changed;
  Line line;
  std::string what;  // the finding in words
};
const char* kindName(Misfit::Kind kind);

struct Verdict {
  std::size_t lines = 0;  // lines looked at
  // Lines at the start written before the trail was chained; checked for
  // nothing but being lines.
  std::size_t unchained = 0;
  std::optional<Misfit> misfit;
};

// Checks lines in the order they were written (oldest file first). The
// first chained line is taken as it stands: what came before it was
// dropped with the oldest file.
Verdict verify(const std::vector<Line>& lines);

// The kept files against a copy of the same trail (the server's), both in
// the order of the chain: the first line of the files that the copy holds
// otherwise (the same seq, another hash), else the last line of the files
// when the copy holds lines after it (lines removed at the end of the
// files). What the copy has not got yet is no misfit.
std::optional<Misfit> compare(const std::vector<Line>& files, const std::vector<Line>& copy);

// The lines of the kept files of a panel folder's trail (Log/audit.jsonl and
// its rotated files up to Log/audit.99.jsonl), oldest first, each named as
// the panel names it ("Log/audit.3.jsonl"); `files` gets the files read.
// Raises std::runtime_error when a file that exists cannot be read.
std::vector<Line> readKept(const std::filesystem::path& panelFolder,
                           std::vector<std::string>* files = nullptr);
// Larger kept files are refused as no trail the panel wrote.
inline constexpr std::size_t kKeptFileLimit = std::size_t{64} << 20;

}  // namespace panel::runtime::audit
