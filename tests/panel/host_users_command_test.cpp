// `tarvo-panel users` as a panel engineer runs it: adding, replacing,
// changing the secret of and removing users, each step checked in the user
// file the program wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "panel/runtime/users.h"
#include "support/run_command.h"
#include "support/scratch_folder.h"
#include "support/skip.h"

namespace panel::test {
namespace {

std::filesystem::path panelBinary() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

// One step: the arguments after `users`, the line on standard input, the
// exit status and a text of the output expected, then the users (name and
// level) and the secret of each that must verify afterwards.
struct Step {
  std::string args;
  std::string input;
  int status;
  std::string said;
  std::map<std::string, std::pair<int, std::string>> users;
};

TEST(UsersCommand, AddReplacePasswdRemove) {
  if (!std::filesystem::exists(panelBinary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
  const tarvo::test::ScratchFolder folder;
  const auto file = runtime::UserFile::fileOf(folder.path());
  using Users = std::map<std::string, std::pair<int, std::string>>;
  const Users anna5{{"anna", {5, "4711"}}};
  const Users anna3{{"anna", {3, "1234"}}};
  const Users anna3new{{"anna", {3, "98765"}}};
  for (const Step& s : {
           Step{"add anna 5", "4711", 0, "", anna5},
           Step{"add anna 3", "1234", 1, "exists already", anna5},
           Step{"add --replace anna 3", "1234", 0, "", anna3},
           Step{"add ben 2", "123", 1, "at least 4 characters", anna3},
           Step{"add ben 2", "", 1, "at least 4 characters", anna3},
           Step{"passwd anna", "98765", 0, "", anna3new},
           Step{"passwd anna", "12", 1, "at least 4 characters", anna3new},
           Step{"passwd nobody", "98765", 1, "there is no user 'nobody'", anna3new},
           Step{"passwd --replace anna", "98765", 2, "--replace is an option of add", anna3new},
           Step{"add ben 2", "pass word", 0, "", Users{{"anna", {3, "98765"}}, {"ben", {2, "pass word"}}}},
           Step{"remove ben", "", 0, "", anna3new},
           Step{"remove ben", "", 1, "there is no user 'ben'", anna3new},
       }) {
    SCOPED_TRACE(s.args + " < " + s.input);
    // A permissive umask: the file is for its owner whatever it is.
    const auto run =
        tarvo::test::runCommand("umask 000; printf '%s\\n' '" + s.input + "' | '" + panelBinary().string() +
                                "' users --panel '" + folder.path().string() + "' " + s.args);
    EXPECT_EQ(run.status, s.status) << run.out;
    if (!s.said.empty()) {
      EXPECT_NE(run.out.find(s.said), std::string::npos) << run.out;
    }
    const runtime::UserFile users = runtime::UserFile::load(file);
    ASSERT_EQ(users.users().size(), s.users.size());
    for (const auto& [name, expected] : s.users) {
      const runtime::User* u = users.find(name);
      ASSERT_NE(u, nullptr) << name;
      EXPECT_EQ(u->level, expected.first) << name;
      EXPECT_NE(users.verify(name, expected.second), nullptr) << name << " with " << expected.second;
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
  }
}

}  // namespace
}  // namespace panel::test
