/*
 * Turns scenario text into a flat list of checked commands, with the commands of an included file
 * placed where its include line stands. Each line is split into a word and JSON arguments, matched
 * against the command table and checked before it is stored, so a fault surfaces as a
 * ScenarioError with file and line while nothing has been executed. Included files run through the
 * same parser and share its output list, its stack of open files and its note that "create" was
 * seen. File contents arrive through a Reader, which for parseFile is readWholeFile.
 */
#include "panel/scenario/scenario.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tarvo/platform/footer_keys.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/methods.h"
#include "tarvo/platform/preset_table.h"

namespace panel::scenario {

using json::Json;

namespace {

// As maxArgs this means no upper limit; parseLine tests for it explicitly when it checks the count
// and words the message.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Returns a view into the same text, so the caller's buffer must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string describe(const Json& j) {
  // Keeps messages short: 60 bytes pass whole, while 61 become the first 57 and three dots.
  std::string t = json::write(j);
  if (t.size() > 60) t = t.substr(0, 57) + "...";
  return t;
}

// A whole number within [lo, hi].
std::optional<long long> integer(const Json& j, long long lo, long long hi) {
  if (!j.is_number()) return std::nullopt;
  const auto d = j.get<double>();
  // Goes by value and not by spelling: 3.0 passes as 3, 3.5 does not.
  if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
  // The range is tested while the number is still a double, because casting one that long long
  // cannot hold is undefined.
  if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return std::nullopt;
  return static_cast<long long>(d);
}

bool scalar(const Json& j) {
  return !j.is_array() && !j.is_object();
}

// Item values: scalars, or arrays of scalars (the store keeps arrays whole).
bool itemValue(const Json& j) {
  if (scalar(j)) return true;
  if (!j.is_array()) return false;
  // Only one level deep: [1, "a"] and [] pass, [1, [2]] does not.
  return std::all_of(j.begin(), j.end(), scalar);
}

// A relative name in the panel folder, as the control writes them. Absolute
// names and ".." are refused here already: a scenario writes only into its
// scratch folder.
std::optional<std::string> relativeNameFault(const std::string& name) {
  if (name.empty()) return "an empty name";
  if (name.find('\0') != std::string::npos) return "a name with a NUL character";
  // A colon in second place is refused whatever letter precedes it, so "C:x" fails as well as
  // "C:\x".
  if (name.front() == '/' || name.front() == '\\' || (name.size() > 1 && name[1] == ':'))
    return "an absolute name";
  // Splits at both kinds of slash and compares whole parts: "a/../b" is refused, "a..b" is
  // accepted. A trailing slash leaves an empty rest, which ends the loop.
  std::string_view rest = name;
  while (!rest.empty()) {
    const auto cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    if (part == "..") return "a name that leaves the panel folder";
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

// The columns a preset may set, in the table's order.
constexpr const auto& kPresetColumns = tarvo::vorgabetabelle::kSpalten;

// Checks the arguments of a command whose count is already right; returns
// what is wrong, or nullopt.
std::optional<std::string> checkArgs(std::string_view w, const std::vector<Json>& a) {
  // These helpers return a fault text or nullopt. They index the arguments without a bounds check
  // and rely on parseLine having checked the count.
  auto needString = [&](std::size_t i, std::string_view what) -> std::optional<std::string> {
    if (!a[i].is_string()) return std::string(what) + " must be a string, not " + describe(a[i]);
    return std::nullopt;
  };
  auto needName = [&](std::size_t i) -> std::optional<std::string> {
    if (auto f = needString(i, "the name")) return f;
    if (auto f = relativeNameFault(a[i].get<std::string>()))
      return "the name " + describe(a[i]) + " is " + *f;
    return std::nullopt;
  };
  auto needRow = [&](std::size_t i) -> std::optional<std::string> {
    // The wide limits only keep the cast to int in range; isRow makes the real decision.
    const auto r = integer(a[i], -1000000, 1000000);
    if (!r || !isRow(static_cast<int>(*r)))
      return "the row must be a number 1 to 16 or 21 to 28, not " + describe(a[i]);
    return std::nullopt;
  };

  if (w == "include" || w == "panel") return needString(0, "the file name");
  if (w == "file" || w == "picture" || w == "folder" || w == "remove") return needName(0);
  if (w == "preset") {
    if (!a[0].is_object()) return "the preset must be an object, not " + describe(a[0]);
    for (const auto& [key, value] : a[0].items()) {
      const auto* const col = std::find(kPresetColumns.begin(), kPresetColumns.end(), key);
      if (col == kPresetColumns.end()) return "the preset has an unknown column \"" + key + "\"";
      // Null is accepted for each known column, so it must pass before the type checks.
      if (value.is_null()) continue;
      // The checks go by position in the column table: 0 and 1 take text, 2 and 7 whole numbers, 3
      // to 6 numbers. Reordering that table would move the checks to other columns.
      const auto i = col - kPresetColumns.begin();
      if (i < 2 && !value.is_string()) return "the preset column \"" + key + "\" takes a text or null";
      // The limits are 2^53 - 1 either way, the range in which the double that integer() reads
      // holds whole numbers exactly.
      if ((i == 2 || i == 7) && !integer(value, -9007199254740991LL, 9007199254740991LL))
        return "the preset column \"" + key + "\" takes a whole number or null";
      if (i >= 3 && i <= 6 && !value.is_number())
        return "the preset column \"" + key + "\" takes a number or null";
    }
    return std::nullopt;
  }
  if (w == "item") {
    if (auto f = needString(0, "the item name")) return f;
    if (a[0].get<std::string>().empty()) return "the item name is empty";
    if (!itemValue(a[1])) return "an item value is a single value or an array of single values";
    return std::nullopt;
  }
  if (w == "unknown" || w == "failing") {
    if (auto f = needString(0, "the item name")) return f;
    if (a[0].get<std::string>().empty()) return "the item name is empty";
    return std::nullopt;
  }
  if (w == "text") {
    if (auto f = needString(0, "the text key")) return f;
    return needString(1, "the text");
  }
  if (w == "permit") {
    if (!a[0].is_boolean()) return "permit takes true or false, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "twips") {
    if (!integer(a[0], 1, 1440))
      return "twips per pixel must be a whole number 1 to 1440, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "module") {
    if (auto f = needString(0, "the module name")) return f;
    const auto n = a[0].get<std::string>();
    // The length 4 is passed so that the NUL counts as a forbidden character; without it the set
    // would end before the NUL.
    if (n.empty() || n.size() > 64 || n == "." || n == ".." ||
        n.find_first_of("/\\:\0", 0, 4) != std::string::npos)
      return "the module name must be a plain file name, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "errorserver") {
    if (!a[0].is_string() || (a[0] != "ok" && a[0] != "unavailable" && a[0] != "failing"))
      return R"(the error server mode is "ok", "unavailable" or "failing", not )" + describe(a[0]);
    return std::nullopt;
  }
  if (w == "resize") {
    // The limits are those of a signed 32-bit number.
    for (std::size_t i = 0; i < 2; ++i)
      if (!integer(a[i], -2147483648LL, 2147483647LL))
        return "the size must be whole numbers of twips, not " + describe(a[i]);
    return std::nullopt;
  }
  if (w == "tick") {
    // The count is optional, so a[0] may be touched only when it is there.
    if (!a.empty() && !integer(a[0], 0, 100000))
      return "the tick count must be a whole number 0 to 100000, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "call" || w == "raise") {
    if (auto f = needString(0, w == "call" ? "the method name" : "the handler name")) return f;
    // Names are looked up while parsing, so a misspelt method or handler stops the scenario before
    // its first command runs.
    if (w == "call" && !tarvo::platform::dispIdVon(a[0].get<std::string>()))
      return describe(a[0]) + " is not a public method of the control";
    if (w == "raise" && !tarvo::platform::istHandler(a[0].get<std::string>()))
      return describe(a[0]) + " is not an event handler of the control";
    // Counting starts after the name, so "argument 1" in this message is a[1].
    for (std::size_t i = 1; i < a.size(); ++i)
      if (!itemValue(a[i])) return "argument " + std::to_string(i) + " must be a single value or an array";
    return std::nullopt;
  }
  if (w == "touch" || w == "label" || w == "unit") return needRow(0);
  if (w == "type") {
    if (!scalar(a[0]) || a[0].is_null()) return "type takes a number or a text, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "limits") {
    for (std::size_t i = 0; i < 2; ++i)
      if (!a[i].is_number()) return "the limits are numbers, not " + describe(a[i]);
    if (!integer(a[2], -32768, 32767))
      return "the access level is a whole number -32768 to 32767, not " + describe(a[2]);
    return std::nullopt;
  }
  if (w == "key") {
    namespace fkey = tarvo::platform::footer_key;
    if (!integer(a[0], fkey::kFirst, fkey::kLast))
      return "the footer key must be a number 1 to 11, not " + describe(a[0]);
    return std::nullopt;
  }
  if (w == "expect") {
    if (auto f = needString(0, "the pointer")) return f;
    const auto p = a[0].get<std::string>();
    if (!p.empty() && p.front() != '/')
      return "the pointer must be empty or begin with \"/\", not " + describe(a[0]);
    // Checks the escapes of a JSON pointer: "/a~1b" passes, while "/a~" and "/a~2" are refused.
    // The empty pointer, which means the whole document, skips the loop. The expected value itself
    // may be whatever JSON parsed.
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] == '~' && (i + 1 >= p.size() || (p[i + 1] != '0' && p[i + 1] != '1')))
        return R"(the pointer has a "~" that is not "~0" or "~1")";
    return std::nullopt;
  }
  // Commands without arguments, such as "create" or "dump", end here. A new command that takes
  // arguments also lands here unchecked until it gets a branch above.
  return std::nullopt;
}

// One object serves one scenario with its includes. An exception leaves the open files on stack_,
// so a parser that has thrown must not be run again.
class Parser {
 public:
  // Only a reference is kept, so the reader must outlive the parser.
  explicit Parser(const Reader& reader) : reader_(reader) {}

  // Calls itself for each include, with depth 0 for the outermost file. The commands keep copies
  // of what they need, so the text has to live only during the call.
  void run(std::string_view text, const std::filesystem::path& file, int depth) {
    const std::string name = file.string();
    if (depth > kMaxIncludeDepth) throw ScenarioError(name, 0, "includes nest too deep");
    // The normal form makes "x/../b.txt" and "b.txt" equal without touching the disk. Only files
    // still open are on the stack, so including one file twice in a row is allowed.
    const std::string key = file.lexically_normal().generic_string();
    if (std::find(stack_.begin(), stack_.end(), key) != stack_.end())
      throw ScenarioError(name, 0, "the file includes itself");
    stack_.push_back(key);

    // A UTF-8 byte order mark would otherwise become part of the first command word.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (true) {
      const auto nl = text.find('\n');
      std::string_view l = text.substr(0, nl);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      lines.push_back(l);
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    // Text ending in a line break yields one empty line too many: "a\nb\n" splits into "a", "b"
    // and "". Only that last one is dropped, so line numbers stay right.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    const std::filesystem::path dir = file.parent_path();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int lineNo = static_cast<int>(i) + 1;
      const std::string_view line = trim(lines[i]);
      // A "#" starts a comment only at the front of a line; after a command it would be parsed as
      // an argument and fail.
      if (line.empty() || line.front() == '#') continue;
      Command c = parseLine(line, name, lineNo);
      c.directory = dir;
      // Cannot be null, since parseLine has already thrown for an unknown word.
      const CommandSpec* def = findCommand(c.word);
      // The flag is shared with includes, so a "create" inside an included file also bars "panel",
      // "twips" and "module" in the lines that follow the include.
      if (def->phase == Phase::BeforeCreate && created_)
        throw ScenarioError(name, lineNo, "\"" + c.word + R"(" is allowed before "create" only)");
      if (c.word == "create") created_ = true;
      if (c.word == "file") {
        std::string body;
        std::size_t j = i + 1;
        // Body lines are taken raw, with their blanks, empty lines and "#" lines, and each gets CR
        // LF whatever the scenario uses: "a", "b", "end" give "a\r\nb\r\n". A line that trims to
        // "end" closes the body, so a body cannot contain one.
        for (; j < lines.size() && trim(lines[j]) != "end"; ++j) {
          body.append(lines[j]);
          body.append("\r\n");
        }
        if (j >= lines.size()) throw ScenarioError(name, lineNo, R"("file" without its "end" line)");
        c.body = std::move(body);
        // Leaves i on the "end" line; the loop's own step moves past it.
        i = j;
      }
      if (c.word == "include") {
        // Relative to the file that holds the include, not to the outermost scenario.
        const std::filesystem::path target = dir / c.args[0].get<std::string>();
        const auto content = reader_(target);
        if (!content)
          throw ScenarioError(name, lineNo, "cannot read the included file " + describe(c.args[0]));
        try {
          run(*content, target, depth + 1);
        } catch (const ScenarioError& e) {
          if (e.line() != 0) throw;
          throw ScenarioError(name, lineNo, "include " + describe(c.args[0]) + ": " + e.reason());
        }
        // The include itself is not stored; its commands are already in out_.
        continue;
      }
      out_.push_back(std::move(c));
    }
    stack_.pop_back();
  }

  // Empties the parser's list, so it is called once, after run().
  std::vector<Command> take() { return std::move(out_); }

 private:
  // For item "a" 5 the word is item, the first JSON value uses three characters, and the loop goes
  // on after the blank with 5. The order of checks is word, syntax, count, then content.
  static Command parseLine(std::string_view line, const std::string& file, int lineNo) {
    Command c;
    c.file = file;
    c.line = lineNo;
    std::size_t cut = 0;
    while (cut < line.size() && !isBlank(line[cut])) ++cut;
    c.word = std::string(line.substr(0, cut));
    const CommandSpec* def = findCommand(c.word);
    if (def == nullptr) throw ScenarioError(file, lineNo, "unknown command \"" + c.word + "\"");
    std::string_view rest = line.substr(cut);
    while (true) {
      const std::size_t before = rest.size();
      rest = trim(rest);
      if (rest.empty()) break;
      if (!c.args.empty() && before == rest.size())
        throw ScenarioError(file, lineNo, "arguments must be separated by blanks");
      json::ParseError err;
      auto v = json::parsePrefix(rest, &err);
      const std::string argument = "argument " + std::to_string(c.args.size() + 1);
      // A repeated key is tested first, to get a message that names the key instead of the general
      // one.
      if (!v && !err.duplicateKey.empty())
        throw ScenarioError(file, lineNo, argument + " has the key \"" + err.duplicateKey + "\" twice");
      if (!v) throw ScenarioError(file, lineNo, argument + " is not a JSON value: " + err.message);
      c.args.push_back(std::move(v->first));
      rest.remove_prefix(v->second);
      // Two values that touch, such as "a""b", are refused, although each alone is valid JSON.
      if (!rest.empty() && !isBlank(rest.front()))
        throw ScenarioError(file, lineNo, "arguments must be separated by blanks");
    }
    const std::size_t n = c.args.size();
    if (n < def->minArgs || (def->maxArgs != kAny && n > def->maxArgs)) {
      // Words the expected count: "item" with one argument reports "takes 2 arguments, not 1", and
      // "tick" with two reports "takes 0 to 1 arguments, not 2".
      std::string want = def->minArgs == def->maxArgs ? std::to_string(def->minArgs)
                         : def->maxArgs == kAny
                             ? "at least " + std::to_string(def->minArgs)
                             : std::to_string(def->minArgs) + " to " + std::to_string(def->maxArgs);
      throw ScenarioError(file, lineNo,
                          "\"" + c.word + "\" takes " + want + " argument" + (want == "1" ? "" : "s") +
                              ", not " + std::to_string(n));
    }
    // Must follow the count check, because checkArgs indexes the arguments directly.
    if (auto fault = checkArgs(c.word, c.args))
      throw ScenarioError(file, lineNo, "\"" + c.word + "\": " + *fault);
    return c;
  }

  const Reader& reader_;
  std::vector<std::string> stack_;
  std::vector<Command> out_;
  bool created_ = false;
};

}  // namespace

ScenarioError::ScenarioError(std::string file, int line, const std::string& what)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what),
      file_(std::move(file)),
      line_(line),
      reason_(what) {}

// Built on the first call and kept until the program ends, so the pointers findCommand returns
// stay valid. A word missing here is refused as unknown, whatever checkArgs knows of it.
const std::vector<CommandSpec>& commandTable() {
  static const std::vector<CommandSpec> table = {
      // Set-up.
      {"include", 1, 1, Phase::Any},
      {"panel", 1, 1, Phase::BeforeCreate},
      {"file", 1, 1, Phase::Any},
      {"picture", 1, 1, Phase::Any},
      {"folder", 1, 1, Phase::Any},
      {"remove", 1, 1, Phase::Any},
      {"preset", 1, 1, Phase::Any},
      {"item", 2, 2, Phase::Any},
      {"unknown", 1, 1, Phase::Any},
      {"failing", 1, 1, Phase::Any},
      {"text", 2, 2, Phase::Any},
      {"permit", 1, 1, Phase::Any},
      {"twips", 1, 1, Phase::BeforeCreate},
      {"module", 1, 1, Phase::BeforeCreate},
      {"errorserver", 1, 1, Phase::Any},
      // Events.
      {"create", 0, 0, Phase::Any},
      {"show", 0, 0, Phase::Any},
      {"resize", 2, 2, Phase::Any},
      {"terminate", 0, 0, Phase::Any},
      {"tick", 0, 1, Phase::Any},
      {"call", 1, kAny, Phase::Any},
      {"touch", 1, 1, Phase::Any},
      {"label", 1, 1, Phase::Any},
      {"unit", 1, 1, Phase::Any},
      {"type", 1, 1, Phase::Any},
      {"finish", 0, 0, Phase::Any},
      {"limits", 3, 3, Phase::Any},
      {"blur", 0, 0, Phase::Any},
      {"key", 1, 1, Phase::Any},
      {"raise", 1, kAny, Phase::Any},
      {"forget", 0, 0, Phase::Any},
      {"dump", 0, 0, Phase::Any},
      {"expect", 2, 2, Phase::Any},
  };
  return table;
}

// The match is exact, including case; null means there is no such command.
const CommandSpec* findCommand(std::string_view word) {
  for (const auto& c : commandTable())
    if (c.word == word) return &c;
  return nullptr;
}

bool sameValue(const Json& expected, const Json& actual) {
  // Comes before the type comparison so that 1 matches 1.0. There is no tolerance: the two doubles
  // must be equal.
  if (expected.is_number() && actual.is_number()) return expected.get<double>() == actual.get<double>();
  if (expected.type() != actual.type()) return false;
  if (expected.is_array()) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (!sameValue(expected[i], actual[i])) return false;
    return true;
  }
  if (expected.is_object()) {
    if (expected.size() != actual.size()) return false;
    // With equal sizes, finding each expected key also proves that the actual object has no extra
    // one. The order of keys does not matter, while that of array elements does.
    for (const auto& [key, value] : expected.items()) {
      const Json* other = json::member(actual, key);
      if (other == nullptr || !sameValue(value, *other)) return false;
    }
    return true;
  }
  return expected == actual;
}

bool isRow(int row) {
  return tarvo::istZeile(row);
}

// The path need not exist: it names the file in errors, gives the folder for includes and takes
// part in the check for circular includes.
std::vector<Command> parseText(std::string_view text, const std::filesystem::path& file,
                               const Reader& reader) {
  Parser p(reader);
  p.run(text, file, 0);
  return p.take();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  // The error code overload keeps a failed lookup from throwing, and a folder is turned away
  // before it is opened. An empty file is no failure and gives an empty string.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<Command> parseFile(const std::filesystem::path& file) {
  const auto text = readWholeFile(file);
  if (!text) throw ScenarioError(file.string(), 0, "cannot read the scenario file");
  return parseText(*text, file, Reader(readWholeFile));
}

}  // namespace panel::scenario
