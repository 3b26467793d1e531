// Preloaded into tarvo-panel and tarvo-plain-window by bench/first-frame.sh:
// notes the moment the program opens its screenshot file for writing, which
// both do right after taking their first frame, so the script can tell the
// start to the first frame apart from the PNG encoding and the end that
// follow it.
//
//   FRAME_PROBE_FILE  the screenshot's path, as the program is given it
//   FRAME_PROBE_OUT   where the moment goes: nanoseconds of the real-time
//                     clock, the scale of `date +%s%N`
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> noted{false};

void note(const char* path, int flags) {
  if ((flags & (O_WRONLY | O_RDWR)) == 0 || path == nullptr || noted.load()) return;
  const char* file = std::getenv("FRAME_PROBE_FILE");
  const char* out = std::getenv("FRAME_PROBE_OUT");
  if (file == nullptr || out == nullptr || std::strcmp(path, file) != 0 || noted.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[32];
  const int n =
      std::snprintf(line, sizeof line, "%lld%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
  // Straight to the kernel: the open below is the one being watched.
  const auto fd =
      static_cast<int>(syscall(SYS_openat, AT_FDCWD, out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd < 0) return;
  if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n));
  close(fd);
}

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));  // NOLINT: the C library's own entry point
}

}  // namespace

extern "C" {

// NOLINTBEGIN: the C library's signatures, variadic as they are declared
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  note(path, flags);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  note(path, flags);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  note(path, flags);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  note(path, flags);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}
// NOLINTEND
}
