#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace panel::app {

namespace {

// The option a CLI11 message starts with ("--level: 1 required TEXT missing").
std::string leadingName(const std::string& message) {
  const auto colon = message.find(':');
  return colon == std::string::npos ? message : message.substr(0, colon);
}

// An unknown option is named as such, any other extra word as unexpected.
std::string unexpected(const std::string& arg) {
  return (arg.starts_with('-') ? "unknown option '" : "unexpected argument '") + arg + "'";
}

// What a refusal of CLI11's is, said as the programs say it.
std::string said(const CLI::App& app, const CLI::ParseError& e) {
  std::string what = e.what();
  // "--x: 1 required TEXT missing", "--x: At least 2 required but received 1"
  const auto required = what.find(" required");
  // CLI11 tags each refusal with the exit code of its kind.
  const bool mismatch = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::ArgumentMismatch);
  if (mismatch && required != std::string::npos) {
    auto digits = required;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(what[digits - 1])) != 0) --digits;
    const std::string count = what.substr(digits, required - digits);
    if (count == "1") return leadingName(what) + " needs a value";
    if (!count.empty()) return leadingName(what) + " needs " + count + " values";
  }
  // A missing subcommand or word is checked before the words left over;
  // one of those is the more likely mistake ("--frob" for "list").
  std::vector<std::string> left = app.remaining();
  for (const CLI::App* sub : app.get_subcommands()) {
    for (std::string& r : sub->remaining()) left.push_back(std::move(r));
  }
  if (!left.empty()) return unexpected(left.front());
  return what;
}

// Every option given twice takes its last value, as a later word on a
// command line overrides an earlier one (a script adding to a default).
void lastValueWins(CLI::App& app) {
  for (CLI::Option* o : app.get_options()) {
    if (o->nonpositional() && o->get_expected_max() <= 1)
      o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  for (CLI::App* sub : app.get_subcommands({})) lastValueWins(*sub);
}

}  // namespace

int wrongArgument(std::string_view program, std::string_view what) {
  const std::string p(program);
  // One line, whatever the reason holds (a value given may hold a newline).
  std::string line(what);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s: %s (see %s --help)\n", p.c_str(), line.c_str(), p.c_str());
  return 2;
}

void exitWrongArgument(std::string_view program, std::string_view what) {
  std::exit(wrongArgument(program, what));
}

std::optional<int> parseCommandLine(const CommandLine& line, int argc, const char* const* argv,
                                    const std::function<void(CLI::App&)>& declare) {
  try {
    CLI::App app("", line.program);
    app.set_help_flag("-h,--help");
    if (!line.version.empty()) app.set_version_flag("--version", line.version);
    declare(app);
    lastValueWins(app);
    // Only the first error is said: the rest would follow from it.
    try {
      // CLI11 reads the arguments from the last; they are given in order.
      std::vector<std::string> args;
      for (int i = argc - 1; i > 0; --i) args.emplace_back(argv[i]);
      app.parse(args);
    } catch (const CLI::CallForHelp&) {
      std::fwrite(line.usage.data(), 1, line.usage.size(), stdout);
      return 0;
    } catch (const CLI::CallForVersion& e) {
      std::printf("%s\n", e.what());
      return 0;
    } catch (const CLI::ParseError& e) {
      return wrongArgument(line.program, said(app, e));
    }
  } catch (const std::exception& e) {
    // An option declared twice or a value the program's own code refuses.
    std::fprintf(stderr, "%s: %s\n", line.program.c_str(), e.what());
    return 2;
  }
  return std::nullopt;
}

std::optional<long> wholeNumber(std::string_view text, long lo, long hi) {
  const std::string t(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE || v < lo || v > hi) return std::nullopt;
  return v;
}

std::string notAWholeNumber(std::string_view opt, std::string_view text, long lo, long hi) {
  return std::string(opt) + " needs a whole number within " + std::to_string(lo) + ".." + std::to_string(hi) +
         ", not '" + std::string(text) + "'";
}

}  // namespace panel::app
