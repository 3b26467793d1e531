// Our own profile read: one integer entry of an INI file, parsed as the
// legacy system's profile read parses it. It is the platform's default
// profile read (Plattform::profileRead).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tarvo/platform/beneath.h"
#include "tarvo/platform/host.h"

namespace tarvo::platform {

// The profile read over the text of an INI file: names without regard to
// letter case, blanks trimmed, the first section and the first entry of a
// name, decimal digits up to the first non-digit, "0x" hex, a leading sign,
// wrapping modulo 2^32; an empty value gives the default.
std::uint32_t profilInt(std::string_view inhalt, std::string_view section, std::string_view key,
                        std::int32_t defaultValue);

// The value text of an entry, found as profilInt finds it: blanks trimmed, a
// value in matching quotes without them. Nothing when the text has no such
// section or entry.
std::optional<std::string> profilText(std::string_view inhalt, std::string_view section,
                                      std::string_view key);

class LegacyProfileRead : public ProfileRead {
 public:
  // The largest INI file that is read: a larger one is not read, and every
  // entry of it gives the default.
  static constexpr std::size_t kFileLimit = std::size_t{1} << 20;

  // A missing file, section or entry, or a file that is not an ordinary
  // readable file, gives the default. A file is read whole once and kept:
  // it is read again only when it has changed (its size, its times or the
  // file itself), so the options of one start cost one read.
  std::uint32_t getPrivateProfileInt(const std::string& section, const std::string& key,
                                     std::int32_t defaultValue, const std::string& fileName) override;

  // Says why a file was not read (no regular file, too large, unreadable):
  // once for each state of the file. By default on standard error.
  std::function<void(const std::string&)> onProblem;
  // Times of a file are trusted only when the file is older than this when
  // it is read (the coarsest time step of the file systems a panel folder
  // lives on); a younger file is read again.
  std::chrono::nanoseconds timeStep = std::chrono::seconds(2);
  // How many times a file was read whole so far.
  [[nodiscard]] std::size_t wholeReads() const;

 private:
  struct Kept {
    FileIdentity identity;
    std::int64_t readAt = 0;  // nanoseconds, the clock's time of the read
    bool usable = false;      // false: refused, every entry gives the default
    std::string text;
  };
  // The text of the file, read again when it changed; null when refused.
  const std::string* textOf(const std::string& fileName);
  void problem(const std::string& text);

  mutable std::mutex mutex_;
  std::map<std::string, Kept> kept_;
  std::size_t wholeReads_ = 0;
};

}  // namespace tarvo::platform
