// The end of a Qt program: the process ends only once the threads Qt started
// for it are gone.
//
// Qt's painting spreads large fills and image blends over its global thread
// pool. When the application object goes, Qt tells those threads to end and
// waits until each says it is done, but each thread still releases its own
// Qt data after that, on its way out. A program that returns at once can end
// while such a thread is still on its way out; the leak check of the
// sanitizer build, which runs last at exit, then now and then (under load)
// finds that data with no owner and fails the program. Declared before the
// application object, an `OtherThreadsGone` waits after the application is
// gone, until the process runs no thread but the one ending it, at most for
// its limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace panel::host {

// The name of a thread of this process, or of the process itself (its first
// 15 characters, as the system keeps it).
inline std::string threadName(const std::filesystem::path& entry) {
  std::ifstream in(entry / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The threads this process runs that its end waits for (its entries under
// /proc/self/task); 0 when they cannot be listed. Those are Qt's pool
// threads ("Thread (pooled)") and the threads without a name of their own,
// which carry the process's name (the program's own). Threads a library
// names and keeps until the process ends (the window system's event queue,
// the session bus of a desktop) are not counted: they go with the process,
// and waiting for them made every close of a real window take the whole
// limit.
inline int threadCount() {
  const std::string process = threadName("/proc/self");
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = threadName(it->path());
    if (name == process || name.rfind("Thread (pooled", 0) == 0) ++n;
  }
  return ec ? 0 : n;
}

// Whether the calling thread was left alone within `limit`.
inline bool waitUntilOnlyThread(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const int n = threadCount();
    if (n <= 1) return n == 1;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class OtherThreadsGone {
 public:
  // Generous: a thread on its way out takes microseconds, on a loaded
  // machine under the sanitizers some milliseconds.
  explicit OtherThreadsGone(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}
  ~OtherThreadsGone() { (void)waitUntilOnlyThread(limit_); }
  OtherThreadsGone(const OtherThreadsGone&) = delete;
  OtherThreadsGone& operator=(const OtherThreadsGone&) = delete;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace panel::host
