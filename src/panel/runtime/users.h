// The users of a panel project and their log-in: who may log in on the panel,
// with which secret (a PIN or a password) and at which access level.
//
// The users live in Runtime/users.txt of the panel folder, one per line:
//
//   # name  level  hash
//   anna    5      $argon2id$v=19$m=65536,t=2,p=1$...
//
// The secret is kept only as a salted, slow hash (Argon2id through
// libsodium); the file never holds a secret itself, and there is no built-in
// user. Names are letters, digits, '.', '_' and '-'; levels 0 to 9; a secret
// has at least kMinSecretLength characters.
//
// A hash costs what its parameters say, and the file is outside input: a
// hash asking for more passes or memory than HashBounds allows (twice what
// the panel writes) makes the file damaged, so no try can take longer than
// about a second or more memory than the bound.
//
// A log-in is refused for a minute after five failed tries in a row
// (whichever name was tried), and a logged-in user is logged out after an
// idle time; both take the time from the caller so tests can move it. The
// count and the lock are kept in Runtime/login.state, so a restart keeps
// them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace panel::runtime {

inline constexpr std::size_t kMinSecretLength = 4;

// The largest Argon2 parameters a hash of the user file may have: twice the
// passes and the memory of what `tarvo-panel users` writes (2 passes,
// 64 MiB), one to four lanes, libsodium's version 19.
struct HashBounds {
  static constexpr unsigned long long kPasses = 4;
  static constexpr unsigned long long kMemoryKiB = 128ULL * 1024;
  static constexpr unsigned long long kLanes = 4;
};

// Why `hash` is no hash the panel verifies within its bounds; empty when it
// is one.
std::string checkHash(std::string_view hash);

// Writes `content` to `name` in the folder `folder` so that a power cut
// leaves either the old file or the new one whole: a new file beside it
// with the mode set on it, written and flushed to the disk, renamed over
// the old one, the folder flushed. `beforeRename` (tests) runs between the
// write and the rename. Raises std::runtime_error with the reason.
void writeFileDurably(int folder, const std::string& name, std::string_view content, mode_t mode,
                      const std::function<void()>& beforeRename = {});

struct User {
  std::string name;
  int level = 0;
  std::string hash;
};

// How much work and memory one hash costs. Interactive is what the panel
// stores; Minimal is for tests, which hash many secrets.
enum class HashCost { Interactive, Minimal };

// A user file in error: where (its full name), the line (0: the file as a whole) and why; what() says all
// three.
class UserFileError : public std::runtime_error {
 public:
  UserFileError(std::string file, int line, std::string why);
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] int line() const { return line_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  std::string file_;
  int line_;
  std::string why_;
};

class UserFile {
 public:
  // Runtime/users.txt of a panel folder.
  static std::filesystem::path fileOf(const std::filesystem::path& panelFolder);

  // Reads a user file; a missing file is a project without users. A line in
  // error (a hash beyond HashBounds too) raises UserFileError naming the
  // file, the line and why.
  static UserFile load(const std::filesystem::path& file);
  // The same for the text of a user file named `where`.
  static UserFile parse(std::string_view text, const std::string& where);

  enum class Existing { Refuse, Replace };
  // Adds a user; an existing one of the name is refused, or with Replace
  // gets the new secret and level. Refuses (std::invalid_argument, with the
  // reason) a bad name, a secret shorter than kMinSecretLength, a level
  // outside 0..9 and an existing name unless replaced.
  void add(const std::string& name, std::string_view secret, int level, HashCost cost = HashCost::Interactive,
           Existing existing = Existing::Refuse);
  // Gives an existing user a new secret (refused as for add); false when
  // there is no such user.
  bool setSecret(const std::string& name, std::string_view secret, HashCost cost = HashCost::Interactive);
  // False when there is no such user.
  bool remove(const std::string& name);

  // Writes the file whole and durably (writeFileDurably), read and writable
  // by its owner only.
  void save(const std::filesystem::path& file, const std::function<void()>& beforeRename = {}) const;

  [[nodiscard]] const std::vector<User>& users() const { return users_; }
  [[nodiscard]] const User* find(std::string_view name) const;
  // The user when the secret is theirs; nullptr otherwise.
  [[nodiscard]] const User* verify(std::string_view name, std::string_view secret) const;

  // Whether `secret` is the one of `hash`; false for a hash beyond
  // HashBounds. Safe on any thread: it touches nothing of a user file.
  static bool verifyHash(const std::string& hash, std::string_view secret);

  static bool validName(std::string_view name);

 private:
  std::vector<User> users_;
};

// Five wrong secrets in a row lock the log-in for a minute; a right one
// resets the count.
class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::seconds kLockTime{60};

  // A guard that forgets with the process (tests).
  LoginGuard() = default;
  // A guard kept in `stateFile` (Runtime/login.state of the panel folder):
  // the count and what is left of a lock are read from it now and written
  // to it, durably, with every change. A missing or damaged file counts
  // nothing; a lock never holds longer than kLockTime from now, whatever
  // the file or the clock says.
  LoginGuard(std::filesystem::path panelFolder, Clock::time_point now);
  static std::filesystem::path stateFileOf(const std::filesystem::path& panelFolder);

  enum class Result { LoggedIn, Wrong, Locked };
  struct Attempt {
    Result result = Result::Wrong;
    const User* user = nullptr;
    // While locked: how long the lock still holds.
    std::chrono::seconds lockedFor{0};
  };

  Attempt tryLogin(const UserFile& users, std::string_view name, std::string_view secret,
                   Clock::time_point now);
  // The same in two halves, for a verify away from the caller's thread:
  // the Locked answer while the lock holds (then there is nothing to
  // verify), and the count of a verify's outcome (`user` null: wrong).
  [[nodiscard]] std::optional<Attempt> refusal(Clock::time_point now) const;
  Attempt settle(const User* user, Clock::time_point now);

  [[nodiscard]] std::chrono::seconds lockedFor(Clock::time_point now) const;
  [[nodiscard]] int failures() const { return failures_; }
  // Why the state could not be written the last time; empty while it can.
  [[nodiscard]] const std::string& stateFailure() const { return stateFailure_; }

 private:
  void store(Clock::time_point now);

  int failures_ = 0;
  std::optional<Clock::time_point> lockedUntil_;
  std::filesystem::path panelFolder_;
  std::string stateFailure_;
};

// The logged-in user of a panel and the idle log-out.
class Session {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Session(std::chrono::seconds idleLimit = std::chrono::minutes(10)) : idleLimit_(idleLimit) {}

  void logIn(const User& user, Clock::time_point now);
  void logOut();
  // The operator did something: the idle time starts again.
  void touch(Clock::time_point now);
  // True once when the idle time has run out for a logged-in user; the user
  // is then logged out.
  bool expire(Clock::time_point now);

  [[nodiscard]] bool loggedIn() const { return user_.has_value(); }
  [[nodiscard]] const std::optional<User>& user() const { return user_; }
  [[nodiscard]] std::chrono::seconds idleLimit() const { return idleLimit_; }

 private:
  std::chrono::seconds idleLimit_;
  std::optional<User> user_;
  Clock::time_point lastActivity_{};
};

}  // namespace panel::runtime
