// Several writers of one log (two panels of one panel folder): every line
// of each lands in some file of the log, once and in its order, however
// often the writers rotate it between them; where the log keeps fewer
// files than the lines need, only the oldest lines are gone, never a
// writer's latest ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "panel/errors/log_file.h"
#include "support/scratch_folder.h"

namespace panel::test {
namespace {

// A writer process: it writes as many lines as each number on its command
// pipe says (a pause of `pauseUs` after each), answers each on its answer
// pipe, and ends at 0.
[[noreturn]] void writerProcess(const std::filesystem::path& panel, errors::LogFile::Limits limits, char name,
                                int commands, int answers, int pauseUs) {
  errors::LogFile log(panel, "Log", "audit.jsonl", limits);
  log.onNotice = [](const std::string&) {};
  int seq = 0;
  int n = 0;
  while (::read(commands, &n, sizeof n) == sizeof n && n > 0) {
    for (int i = 0; i < n; ++i) {
      if (!log.append(R"({"writer":")" + std::string(1, name) + R"(","seq":)" + std::to_string(seq++) +
                      "}")) {
        ::_exit(3);
      }
      if (pauseUs > 0) ::usleep(static_cast<useconds_t>(pauseUs));
    }
    if (::write(answers, &n, sizeof n) != sizeof n) ::_exit(4);
  }
  ::_exit(0);
}

struct WritersCase {
  const char* what;
  // Rounds of lines: the first writer's, then the second's, each round
  // answered before the next; one round lets both write freely at once.
  int rounds;
  int first;
  int second;
  int secondPauseUs;
  int oldFiles;  // rotated files kept
  bool whole;    // room for every line
};

TEST(LogWriters, EveryLineOfTwoWriterProcessesIsInSomeFileInItsOrder) {
  for (const WritersCase& c : {
           WritersCase{"both busy at once", 1, 600, 600, 0, 2000, true},
           WritersCase{"one busy, one quiet at once", 1, 1200, 60, 1000, 2000, true},
           // The quiet one writes after the busy one has rotated the log
           // many times: its line goes into the file of the log's name.
           WritersCase{"one busy, one quiet in turns, three old files", 40, 20, 1, 0, 3, false},
       }) {
    SCOPED_TRACE(c.what);
    const tarvo::test::ScratchFolder folder;
    // Small files: rotations are forced.
    const errors::LogFile::Limits limits{300, c.oldFiles};
    struct Child {
      pid_t pid;
      int commands;
      int answers;
    };
    std::vector<Child> children;
    for (const char name : {'a', 'b'}) {
      int command[2];
      int answer[2];
      ASSERT_EQ(::pipe(command), 0);
      ASSERT_EQ(::pipe(answer), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0)
        writerProcess(folder.path(), limits, name, command[0], answer[1], name == 'b' ? c.secondPauseUs : 0);
      ::close(command[0]);
      ::close(answer[1]);
      children.push_back({pid, command[1], answer[0]});
    }
    const auto tell = [](const Child& child, int n) {
      return ::write(child.commands, &n, sizeof n) == sizeof n;
    };
    const auto answered = [](const Child& child) {
      int n = 0;
      return ::read(child.answers, &n, sizeof n) == sizeof n;
    };
    for (int round = 0; round < c.rounds; ++round) {
      if (c.rounds == 1) {
        ASSERT_TRUE(tell(children[0], c.first) && tell(children[1], c.second));
        ASSERT_TRUE(answered(children[0]) && answered(children[1]));
      } else {
        ASSERT_TRUE(tell(children[0], c.first) && answered(children[0]));
        ASSERT_TRUE(tell(children[1], c.second) && answered(children[1]));
      }
    }
    for (const Child& child : children) {
      ASSERT_TRUE(tell(child, 0));
      int status = 0;
      ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
      ::close(child.commands);
      ::close(child.answers);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "a line could not be written";
    }
    // The files from the oldest to the newest, each line of each writer
    // after its predecessor.
    const errors::LogFile names(folder.path(), "Log", "audit.jsonl", limits);
    std::vector<std::filesystem::path> files;
    for (int i = limits.oldFiles; i >= 1; --i) {
      const auto f = folder.path() / "Log" / names.rotatedName(i);
      if (std::filesystem::exists(f)) files.push_back(f);
    }
    files.push_back(folder.path() / "Log" / "audit.jsonl");
    if (c.whole) {
      EXPECT_GT(files.size(), 10U) << "the writers rotated the log often";
    }
    // The next line of each writer; unknown before its first line found.
    std::map<std::string, int> next;
    for (const auto& f : files) {
      std::ifstream in(f);
      std::string line;
      while (std::getline(in, line)) {
        const auto w = line.find(R"("writer":")");
        const auto s = line.find(R"("seq":)");
        ASSERT_TRUE(w != std::string::npos && s != std::string::npos) << "a torn line: " << line;
        const std::string name = line.substr(w + 10, 1);
        const int seq = std::stoi(line.substr(s + 6));
        if (!next.contains(name)) {
          if (c.whole) {
            EXPECT_EQ(seq, 0) << "writer " << name << ": its first lines are gone";
          }
          next[name] = seq;
        }
        ASSERT_EQ(seq, next[name]) << "writer " << name << " in " << f.filename();
        ++next[name];
      }
    }
    EXPECT_EQ(next["a"], c.rounds * c.first) << "the first writer's last line is kept";
    EXPECT_EQ(next["b"], c.rounds * c.second) << "the second writer's last line is kept";
  }
}

}  // namespace
}  // namespace panel::test
