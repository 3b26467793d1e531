// Scenario files for tarvo-scenario: one command per line, every argument a
// JSON value. The parser reads a whole file (with its includes) into a flat
// list of checked commands, so that a malformed scenario is refused before
// anything runs. Plain C++ (no Qt) so that it can be fuzzed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/json/json.h"

namespace panel::scenario {

// One command as written, its arguments checked against the command table.
struct Command {
  std::string word;                 // the command word, e.g. "expect"
  std::vector<json::Json> args;     // the arguments, in order
  std::string body;                 // `file`: the lines up to `end`, joined with CRLF
  std::string file;                 // the file the line is in (as it was named)
  std::filesystem::path directory;  // that file's folder: `panel` and `include` are relative to it
  int line = 0;                     // 1-based
};

// A malformed scenario: where and what.
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(std::string file, int line, const std::string& what);
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] int line() const { return line_; }
  [[nodiscard]] const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  int line_;
  std::string reason_;
};

// Reads an included file; nullopt when it cannot be read.
using Reader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The command table.
enum class Phase { Any, BeforeCreate };
struct CommandSpec {
  std::string_view word;
  std::size_t minArgs;
  std::size_t maxArgs;  // npos: any number
  Phase phase;
};
const std::vector<CommandSpec>& commandTable();
const CommandSpec* findCommand(std::string_view word);

// The row numbers of the setpoint fields: 1..16 and 21..28.
bool isRow(int row);

// The comparison of `expect`: numbers by value, arrays element by element,
// objects by their members whatever their order.
bool sameValue(const json::Json& expected, const json::Json& actual);

// Includes nest at most this deep (a file including itself is refused sooner).
inline constexpr int kMaxIncludeDepth = 16;

// Parses `text`, the contents of `file` (a name used in messages and to
// resolve includes against `file`'s folder). Throws ScenarioError.
std::vector<Command> parseText(std::string_view text, const std::filesystem::path& file,
                               const Reader& reader);

// Reads and parses a scenario file from disk. Throws ScenarioError.
std::vector<Command> parseFile(const std::filesystem::path& file);

// The reader parseFile uses: the whole file, or nullopt.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace panel::scenario
