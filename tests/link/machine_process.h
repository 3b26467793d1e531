// tarvo-machine as a child process of a test, on a panel folder and a free
// port: where it serves each channel as it says it, and killed when the
// test ends, whatever way it ends.
#pragma once

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace panel::link::test {

// tarvo-machine on a panel folder, listening on a free port; killed when
// the test ends. It says where it serves each channel, one line each; the
// first `lines` are kept.
class Machine {
 public:
  Machine(const std::filesystem::path& panel, const std::vector<std::string>& extra, int lines = 1) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args = {bin("tarvo-machine"), "--panel", panel.string(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    for (int i = 0; i < lines; ++i) {
      std::string line;
      char c = 0;
      while (::poll(&p, 1, 15000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
      lines_.push_back(line);
    }
    close(out[0]);
    std::smatch m;
    if (std::regex_search(lines_.front(), m, std::regex(R"(on 127\.0\.0\.1:(\d+))"))) port_ = std::stoi(m[1]);
    firstLine_ = lines_.front();
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  [[nodiscard]] int port() const { return port_; }
  // Whether it still runs.
  [[nodiscard]] bool running() const {
    int st = 0;
    return pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
  }
  [[nodiscard]] const std::string& firstLine() const { return firstLine_; }
  // The port a channel is served on; 0 when no line names it.
  [[nodiscard]] int portOf(const std::string& channel) const {
    const std::regex served("items of channel " + channel + R"( \(unit \d+\) on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    for (const auto& l : lines_) {
      if (std::regex_search(l, m, served)) return std::stoi(m[1]);
    }
    return 0;
  }
  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
  static std::string bin(const std::string& name) { return std::string(TARVO_BINARY_DIR) + "/bin/" + name; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string firstLine_;
  std::vector<std::string> lines_;
};

}  // namespace panel::link::test
