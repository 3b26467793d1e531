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
// user. Names are letters, digits, '.', '_' and '-'; levels 0 to 9.
//
// A log-in is refused for a minute after five failed tries in a row
// (whichever name was tried), and a logged-in user is logged out after an
// idle time; both take the time from the caller so tests can move it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel::runtime {

struct User {
  std::string name;
  int level = 0;
  std::string hash;
};

// How much work and memory one hash costs. Interactive is what the panel
// stores; Minimal is for tests, which hash many secrets.
enum class HashCost { Interactive, Minimal };

class UserFile {
 public:
  // Runtime/users.txt of a panel folder.
  static std::filesystem::path fileOf(const std::filesystem::path& panelFolder);

  // Reads a user file; a missing file is a project without users. A line in
  // error raises std::runtime_error naming the file, the line and why.
  static UserFile load(const std::filesystem::path& file);

  // Adds a user, or gives an existing one a new secret and level. Refuses
  // (std::invalid_argument, with the reason) a bad name, an empty secret or a
  // level outside 0..9.
  void add(const std::string& name, std::string_view secret, int level,
           HashCost cost = HashCost::Interactive);
  // False when there is no such user.
  bool remove(const std::string& name);

  // Writes the file whole (a new file beside it, then renamed over it), read
  // and writable by its owner only.
  void save(const std::filesystem::path& file) const;

  [[nodiscard]] const std::vector<User>& users() const { return users_; }
  [[nodiscard]] const User* find(std::string_view name) const;
  // The user when the secret is theirs; nullptr otherwise.
  [[nodiscard]] const User* verify(std::string_view name, std::string_view secret) const;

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

  enum class Result { LoggedIn, Wrong, Locked };
  struct Attempt {
    Result result = Result::Wrong;
    const User* user = nullptr;
    // While locked: how long the lock still holds.
    std::chrono::seconds lockedFor{0};
  };

  Attempt tryLogin(const UserFile& users, std::string_view name, std::string_view secret,
                   Clock::time_point now);
  [[nodiscard]] std::chrono::seconds lockedFor(Clock::time_point now) const;
  [[nodiscard]] int failures() const { return failures_; }

 private:
  int failures_ = 0;
  std::optional<Clock::time_point> lockedUntil_;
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
