// The command line of every program, read the same way: CLI11 splits it
// (--opt=value or --opt value, subcommands), these functions say what went
// wrong in the program's own words.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace panel::app {

// A program's command line: its name as the user types it ("tarvo-panel
// users"), its usage text and, when it has --version, what that prints.
struct CommandLine {
  std::string program;
  std::string_view usage;
  std::string version;
};

// Reads argv into the options and words `declare` adds to the program's
// CLI::App. Empty when the program goes on; else the exit status it ends
// with: 0 after -h/--help (the usage on stdout) or --version, 2 after a
// wrong argument (one line on stderr, see wrongArgument). Arguments the
// program does not know are wrong, options and words alike.
std::optional<int> parseCommandLine(const CommandLine& line, int argc, const char* const* argv,
                                    const std::function<void(CLI::App&)>& declare);

// The line a wrong argument gets: "<program>: <what> (see <program> --help)"
// on stderr. Returns 2, the status it exits with.
int wrongArgument(std::string_view program, std::string_view what);
[[noreturn]] void exitWrongArgument(std::string_view program, std::string_view what);

// A whole number within lo..hi, or the reason it is not: "<opt> needs a
// whole number within lo..hi, not '<text>'".
std::optional<long> wholeNumber(std::string_view text, long lo, long hi);
std::string notAWholeNumber(std::string_view opt, std::string_view text, long lo, long hi);

}  // namespace panel::app
