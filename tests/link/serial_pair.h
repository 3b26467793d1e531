// A serial line for the tests: two pseudo-terminals joined by socat, one end
// for the panel's side (a()), one for the controller's (b()), as links in a
// folder of the test's own. Started by the test and killed when it ends,
// whatever way it ends.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/wait_for.h"

namespace panel::link::test {

inline constexpr const char* kSocat = "/usr/bin/socat";

// Why no serial line can be made here; empty when it can.
inline std::string socatMissing() {
  if (!std::filesystem::exists(kSocat)) return std::string("socat is not installed (no ") + kSocat + ")";
  return {};
}

class SerialPair {
 public:
  SerialPair() {
    char folder[] = "/tmp/tarvo-serial-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    a_ = folder_ + "/panel";
    b_ = folder_ + "/controller";
    start();
  }
  SerialPair(const SerialPair&) = delete;
  SerialPair& operator=(const SerialPair&) = delete;
  ~SerialPair() {
    stop();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  // Whether both ends are there.
  [[nodiscard]] bool ready() const {
    return pid_ > 0 && std::filesystem::exists(a_) && std::filesystem::exists(b_);
  }
  [[nodiscard]] const std::string& a() const { return a_; }
  [[nodiscard]] const std::string& b() const { return b_; }

  // Cuts the line (both ends vanish), and joins it anew.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    std::error_code ec;
    std::filesystem::remove(a_, ec);
    std::filesystem::remove(b_, ec);
  }
  void start() {
    stop();
    const std::string left = "pty,rawer,link=" + a_;
    const std::string right = "pty,rawer,link=" + b_;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(kSocat, kSocat, left.c_str(), right.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    (void)tarvo::test::waitFor([&] { return ready(); }, std::chrono::seconds(5));
  }

 private:
  std::string folder_;
  std::string a_;
  std::string b_;
  pid_t pid_ = -1;
};

}  // namespace panel::link::test
