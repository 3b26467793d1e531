/*
 * Runs the subcommands that list, add, change and remove users in the user file of a panel
 * directory. A run parses the arguments, loads the file into memory, applies one change there and
 * writes it back in a single save at the end. Each failure returns before that save, so the
 * helpers work on the loaded object and report by exit code, 0 meaning that the save may go ahead.
 * Secrets come from the terminal with echo off, or as one line from standard input.
 */
#include "users_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "panel/runtime/users.h"

namespace panel::app {

namespace {

constexpr const char* kUsage =
    "usage: tarvo-panel users [--panel DIR] add [--replace] NAME LEVEL\n"
    "       tarvo-panel users [--panel DIR] passwd NAME\n"
    "       tarvo-panel users [--panel DIR] remove NAME\n"
    "       tarvo-panel users [--panel DIR] list\n"
    "\n"
    "add and passwd ask for the user's PIN or password twice (or read one line from\n"
    "standard input when it is no terminal); the file keeps only a salted hash of it.\n"
    "A PIN or password has at least 4 characters. add refuses a name that exists\n"
    "unless --replace gives that user the new secret and level; passwd gives an\n"
    "existing user a new secret and keeps the level.\n"
    "LEVEL is the access level the user logs in with, 0 to 9 (5 is service).\n";

// Its message holds only for calls made before users.save(), since until then a change exists in
// memory alone.
int refuse(const std::string& why) {
  std::fprintf(stderr, "tarvo-panel users: %s; nothing was changed\n", why.c_str());
  return 1;
}

int usage(const std::string& what) {
  return wrongArgument("tarvo-panel users", what);
}

// One line from the terminal without echo, or from standard input.
bool readSecret(const char* prompt, std::string& out) {
  // Piped input has no echo to switch off, so the prompt and both terminal mode changes are left
  // out for it.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios before{};
  if (terminal) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &before);
    termios quiet = before;
    // Only the copy loses ECHO; `before` stays as read so that the same settings can be put back
    // after the line. TCSAFLUSH also discards input typed before the switch.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // The result is kept rather than returned at once, because the echo must come back on even when
  // the read fails.
  const bool ok = static_cast<bool>(std::getline(std::cin, out));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::fputc('\n', stderr);
  }
  // A line piped with CRLF ends keeps its '\r' after getline: "1234\r" becomes "1234", which keeps
  // the '\r' out of both the length check and the secret.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return ok;
}

// The new secret, asked twice on a terminal; empty (after saying why) when
// none was given, the two differ or it is too short.
std::string askSecret() {
  std::string secret;
  if (!readSecret("PIN or password: ", secret)) {
    refuse("no PIN or password given");
    return {};
  }
  if (::isatty(STDIN_FILENO) != 0) {
    std::string again;
    if (!readSecret("Again: ", again) || again != secret) {
      refuse("the two entries differ");
      return {};
    }
  }
  // An empty line ends here too, which lets callers take an empty result as a refusal already
  // reported.
  if (secret.size() < runtime::kMinSecretLength) {
    refuse("a PIN or password has at least " + std::to_string(runtime::kMinSecretLength) + " characters");
    return {};
  }
  return secret;
}

// Level, name and existence are checked before the secret is asked for, so nobody types one in
// vain. With `replace`, a name that does not exist yet passes as well.
int addUser(runtime::UserFile& users, const std::string& name, const std::string& levelText, bool replace) {
  if (levelText.size() != 1 || levelText[0] < '0' || levelText[0] > '9') {
    return usage("LEVEL is a digit 0 to 9, not '" + levelText + "'");
  }
  if (!runtime::UserFile::validName(name)) {
    return usage("a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (users.find(name) != nullptr && !replace) {
    return refuse("the user '" + name +
                  "' exists already (--replace gives a new secret and level, passwd a new secret)");
  }
  const std::string secret = askSecret();
  if (secret.empty()) return 1;
  // The check above leaves exactly one digit, so "7" gives 7, while "10" and an empty text were
  // turned away.
  users.add(name, secret, levelText[0] - '0', runtime::HashCost::Interactive,
            replace ? runtime::UserFile::Existing::Replace : runtime::UserFile::Existing::Refuse);
  return 0;
}

int changeSecret(runtime::UserFile& users, const std::string& name) {
  if (users.find(name) == nullptr) return refuse("there is no user '" + name + "'");
  const std::string secret = askSecret();
  if (secret.empty()) return 1;
  users.setSecret(name, secret);
  return 0;
}

}  // namespace

int runUsersCommand(int argc, char** argv, const std::string& defaultPanel) {
  std::string panel = defaultPanel;
  std::vector<std::string> words;
  bool replace = false;
  const auto status = parseCommandLine({"tarvo-panel users", kUsage, {}}, argc, argv, [&](CLI::App& cli) {
    cli.add_option("--panel", panel);
    cli.add_flag("--replace", replace);
    cli.add_option("COMMAND", words);
  });
  // A status is set when parsing has already settled the run; its value is then the exit code.
  if (status) return *status;
  if (words.empty()) return usage("add, passwd, remove or list?");
  if (replace && words[0] != "add") return usage("--replace is an option of add");
  const auto file = runtime::UserFile::fileOf(panel);
  try {
    runtime::UserFile users = runtime::UserFile::load(file);
    const std::string& verb = words[0];
    if (verb == "list" && words.size() == 1) {
      // Listing returns from inside the loop's branch, ahead of the save, so it never rewrites the
      // file.
      for (const runtime::User& u : users.users()) std::printf("%s\t%d\n", u.name.c_str(), u.level);
      return 0;
    }
    if (verb == "add" && words.size() == 3) {
      if (const int rc = addUser(users, words[1], words[2], replace); rc != 0) return rc;
    } else if (verb == "passwd" && words.size() == 2) {
      if (const int rc = changeSecret(users, words[1]); rc != 0) return rc;
    } else if (verb == "remove" && words.size() == 2) {
      if (!users.remove(words[1])) return refuse("there is no user '" + words[1] + "'");
    } else {
      return usage("unknown command or wrong number of arguments");
    }
    users.save(file);
    return 0;
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  } catch (const std::exception& e) {
    // Unlike refuse(), this does not say that nothing was changed, because the exception may come
    // from the save itself.
    std::fprintf(stderr, "tarvo-panel users: %s\n", e.what());
    return 1;
  }
}

}  // namespace panel::app
