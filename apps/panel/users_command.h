// tarvo-panel users add|remove|list: manages the users of a panel project
// (Runtime/users.txt). The PIN or password is read from the terminal without
// echo (or one line from standard input when that is no terminal), never
// from the command line, where other users of the machine could see it.
#pragma once

#include <string>

namespace panel::app {

// argv[0] is "users"; `defaultPanel` is the panel project without --panel.
// Returns the exit status: 0 done, 1 failed, 2 wrong use.
int runUsersCommand(int argc, char** argv, const std::string& defaultPanel);

}  // namespace panel::app
