/*
 * Keeps the panel's users in a text file and checks log-ins against it. load reads and checks the
 * lines, add and remove change the list in memory, and save writes it back. LoginGuard stands in
 * front of UserFile::verify with a failure count and a lock; Session then holds its own copy of
 * the user until log-out or the idle limit. Guard and session read no clock themselves, so the
 * caller must pass times of the same steady clock.
 */
#include "panel/runtime/users.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "panel/runtime/texts.h"

namespace panel::runtime {

namespace {

constexpr int kMaxLevel = 9;
// A user file larger than this is no user file.
constexpr std::uintmax_t kMaxFileSize = 1U << 20U;

void startSodium() {
  // sodium_init may be called again and then returns 1, so each user of the library can start it
  // first; only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("the password hashing library could not start");
}

std::string hashOf(std::string_view secret, HashCost cost) {
  startSodium();
  char out[crypto_pwhash_STRBYTES];
  const bool minimal = cost == HashCost::Minimal;
  const auto ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // The string written to out ends with a zero and carries the salt and the cost beside the hash.
  // verify therefore needs no HashCost, and a Minimal hash is checked the same way as an
  // Interactive one.
  if (crypto_pwhash_str(out, secret.data(), secret.size(), ops, mem) != 0) {
    throw std::runtime_error("not enough memory to hash the secret");
  }
  return out;
}

}  // namespace

std::filesystem::path UserFile::fileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Runtime" / "users.txt";
}

// Blanks, line breaks and '#' are not among the allowed characters, so a name stays one field of
// its line when load splits it, and no user's line is taken for a comment.
bool UserFile::validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

UserFile UserFile::load(const std::filesystem::path& file) {
  UserFile result;
  const std::string where = file.string();
  // Read beneath the panel folder (the folder above Runtime/) as a regular
  // file of bounded size: a Runtime that is a link out of the panel folder
  // must not hand out access levels from elsewhere.
  std::string bytes;
  std::string problem;
  // The file has to lie two levels down, as fileOf builds it: "/p/Runtime/users.txt" is read
  // beneath "/p".
  switch (readPanelFile(file.parent_path().parent_path(), where, kMaxFileSize, bytes, problem)) {
    case ReadResult::Read: break;
    case ReadResult::Missing: return result;
    case ReadResult::Refused:
    case ReadResult::Unreadable: throw std::runtime_error(problem);
  }
  std::istringstream in(bytes);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text(trim(line));
    if (text.empty() || text.front() == '#') continue;
    std::istringstream fields(text);
    std::string name;
    std::string level;
    std::string hash;
    std::string rest;
    fields >> name >> level >> hash >> rest;
    // Throws, so one line in error ends the whole load and no partial list is returned; each check
    // may also rely on the ones before it.
    const auto fail = [&](const std::string& why) {
      throw std::runtime_error(where + ":" + std::to_string(number) + ": " + why);
    };
    // With fewer than three fields hash stays empty, and a fourth field lands in rest.
    if (hash.empty() || !rest.empty()) fail("expected: name level hash");
    if (!validName(name)) fail("not a valid user name: '" + name + "'");
    if (level.size() != 1 || level[0] < '0' || level[0] > '9') fail("the level must be 0 to 9");
    if (hash.rfind("$argon2", 0) != 0) fail("not a password hash of this panel");
    if (result.find(name) != nullptr) fail("the user '" + name + "' is defined twice");
    result.users_.push_back({name, level[0] - '0', hash});
  }
  return result;
}

void UserFile::add(const std::string& name, std::string_view secret, int level, HashCost cost) {
  if (!validName(name)) {
    throw std::invalid_argument("a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (secret.empty()) throw std::invalid_argument("the PIN or password must not be empty");
  if (level < 0 || level > kMaxLevel) throw std::invalid_argument("the access level must be 0 to 9");
  // Hashed before the list is touched: if this throws, an existing user keeps the old secret and
  // level.
  User user{name, level, hashOf(secret, cost)};
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it != users_.end()) {
    *it = std::move(user);
  } else {
    users_.push_back(std::move(user));
  }
}

bool UserFile::remove(const std::string& name) {
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it == users_.end()) return false;
  users_.erase(it);
  return true;
}

void UserFile::save(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path temp = file.string() + ".new";
  // The umask works only when a file is created; a leftover file would be reused with the
  // permissions it already has.
  std::filesystem::remove(temp);
  {
    // Created for its owner only: the hashes are not for everyone to try.
    const mode_t before = ::umask(077);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    ::umask(before);
    if (!out) throw std::runtime_error(temp.string() + ": cannot be written: " + std::strerror(errno));
    out << "# Users of this panel: name, access level, hash of the PIN or password.\n"
           "# Managed with: tarvo-panel users add|remove|list\n";
    for (const User& u : users_) out << u.name << ' ' << u.level << ' ' << u.hash << '\n';
    // Written out and checked before the rename, so that a full disk leaves the existing user file
    // as it was.
    out.flush();
    if (!out) throw std::runtime_error(temp.string() + ": cannot be written: " + std::strerror(errno));
  }
  std::filesystem::permissions(temp,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::rename(temp, file);
}

// The pointer leads into users_, so a later add or remove can make it invalid.
const User* UserFile::find(std::string_view name) const {
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  return it == users_.end() ? nullptr : &*it;
}

const User* UserFile::verify(std::string_view name, std::string_view secret) const {
  const User* user = find(name);
  if (user == nullptr || secret.empty()) return nullptr;
  startSodium();
  if (crypto_pwhash_str_verify(user->hash.c_str(), secret.data(), secret.size()) != 0) return nullptr;
  return user;
}

LoginGuard::Attempt LoginGuard::tryLogin(const UserFile& users, std::string_view name,
                                         std::string_view secret, Clock::time_point now) {
  // A try during the lock is turned away before the secret is checked; it neither counts nor
  // prolongs the lock.
  if (const auto left = lockedFor(now); left.count() > 0) return {Result::Locked, nullptr, left};
  lockedUntil_.reset();
  if (const User* user = users.verify(name, secret)) {
    failures_ = 0;
    return {Result::LoggedIn, user, {}};
  }
  // Wrong tries 1 to 4 return Wrong; the fifth sets the count back to 0 and locks for 60 s, so
  // after the lock there are five tries again.
  if (++failures_ >= kMaxFailures) {
    failures_ = 0;
    lockedUntil_ = now + kLockTime;
    return {Result::Locked, nullptr, kLockTime};
  }
  return {Result::Wrong, nullptr, {}};
}

std::chrono::seconds LoginGuard::lockedFor(Clock::time_point now) const {
  if (!lockedUntil_ || now >= *lockedUntil_) return std::chrono::seconds{0};
  // Rounded up: a lock with 0.4 s left still holds.
  return std::chrono::ceil<std::chrono::seconds>(*lockedUntil_ - now);
}

void Session::logIn(const User& user, Clock::time_point now) {
  // A copy, so that the session does not depend on the UserFile that tryLogin's pointer leads
  // into. The hash has done its work by then and is not kept.
  user_ = user;
  user_->hash.clear();
  lastActivity_ = now;
}

void Session::logOut() {
  user_.reset();
}

void Session::touch(Clock::time_point now) {
  lastActivity_ = now;
}

bool Session::expire(Clock::time_point now) {
  // Reaching the limit exactly counts as expired: with 10 minutes, 9:59 keeps the user and 10:00
  // logs out.
  if (!user_ || now - lastActivity_ < idleLimit_) return false;
  user_.reset();
  return true;
}

}  // namespace panel::runtime
