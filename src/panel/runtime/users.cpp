/*
 * Reads and writes the panel's user list, checks secrets against their stored hashes, counts
 * failed log-ins and ends idle sessions. A log-in passes from the guard to the user list, which
 * looks the name up, bounds the hash's cost and only then has libsodium compute it; the outcome
 * goes back to the guard's count. Changes to users stay in memory until save is called, while the
 * guard writes its own state as it changes. Both files go through the same write-beside-and-rename
 * routine. No class here takes a lock, so a call that changes an object must not overlap another
 * call on it.
 */
#include "panel/runtime/users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "panel/runtime/texts.h"
#include "tarvo/platform/beneath.h"

namespace panel::runtime {

namespace {

// The limit for add; parse tests for a single digit on its own, so the two agree only while this
// is 9.
constexpr int kMaxLevel = 9;
// A user file larger than this is no user file.
constexpr std::uintmax_t kMaxFileSize = 1U << 20U;

// May be called before every hash: sodium_init returns 1 when the library is already running, and
// only a negative result is a failure.
void startSodium() {
  if (sodium_init() < 0) throw std::runtime_error("the password hashing library could not start");
}

// crypto_pwhash_str draws a new random salt on each call and writes salt and cost into the string.
// The same secret therefore hashes to a different string each time, and hashes can only be
// compared through verifyHash.
std::string hashOf(std::string_view secret, HashCost cost) {
  startSodium();
  char out[crypto_pwhash_STRBYTES];
  const bool minimal = cost == HashCost::Minimal;
  const auto ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, secret.data(), secret.size(), ops, mem) != 0) {
    throw std::runtime_error("not enough memory to hash the secret");
  }
  // The buffer is zero-terminated, so the string ends at the hash and not at the buffer's full
  // size.
  return out;
}

// A decimal number of at most 19 digits at the start of `text`, taken off it.
std::optional<unsigned long long> numberAt(std::string_view& text) {
  std::size_t n = 0;
  unsigned long long v = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    // Nineteen nines still fit in 64 bits, a twentieth digit might not. On either failure `text`
    // is left untouched.
    if (n == 19) return std::nullopt;
    v = v * 10 + static_cast<unsigned long long>(text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return v;
}

// Takes the prefix off only when it matches, so a caller can try one prefix after another on the
// same text.
bool take(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// '$' is outside this alphabet, so a part that runs into a further '$' field is refused, and so is
// '=' padding.
bool base64Part(std::string_view part) {
  return !part.empty() && part.size() <= 128 && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  });
}

// Reads errno, so it has to run before any cleanup call that could overwrite it.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

UserFileError::UserFileError(std::string file, int line, std::string why)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why),
      file_(std::move(file)),
      line_(line),
      why_(std::move(why)) {}

// Works from left to right, each step taking its piece off the front, for example "$argon2id$",
// "v=19$", "m=65536,t=2,p=1$", then salt and hash. The shape is settled first and the cost limits
// are tested last, on numbers known to be present.
std::string checkHash(std::string_view hash) {
  // `hash` shrinks as its parts are taken; the length test further down needs the full text.
  const std::string_view whole = hash;
  if (!take(hash, "$argon2id$") && !take(hash, "$argon2i$")) return "not a password hash of this panel";
  if (!take(hash, "v=19$")) return "not a password hash of this panel (version)";
  std::optional<unsigned long long> memory;
  std::optional<unsigned long long> passes;
  std::optional<unsigned long long> lanes;
  // The order m, t, p is fixed. The chain stops at the first part that fails, so all three numbers
  // are set once it has passed.
  if (!take(hash, "m=") || !(memory = numberAt(hash)) || !take(hash, ",t=") || !(passes = numberAt(hash)) ||
      !take(hash, ",p=") || !(lanes = numberAt(hash)) || !take(hash, "$")) {
    return "not a password hash of this panel (parameters)";
  }
  const std::size_t dollar = hash.find('$');
  // The second part runs to the end of the text, so nothing may follow the hash. The length must
  // stay below crypto_pwhash_STRBYTES because that size includes the closing zero.
  if (dollar == std::string_view::npos || !base64Part(hash.substr(0, dollar)) ||
      !base64Part(hash.substr(dollar + 1)) || whole.size() >= crypto_pwhash_STRBYTES) {
    return "not a password hash of this panel (salt and hash)";
  }
  if (*passes == 0 || *passes > HashBounds::kPasses) {
    return "the hash asks for " + std::to_string(*passes) + " passes (1 to " +
           std::to_string(HashBounds::kPasses) + ")";
  }
  // 8 KiB is what HashCost::Minimal asks for, so hashes made at that cost pass. At the top 131072
  // passes and 131073 is refused.
  if (*memory < 8 || *memory > HashBounds::kMemoryKiB) {
    return "the hash asks for " + std::to_string(*memory) + " KiB of memory (8 to " +
           std::to_string(HashBounds::kMemoryKiB) + ")";
  }
  if (*lanes == 0 || *lanes > HashBounds::kLanes) {
    return "the hash asks for " + std::to_string(*lanes) + " lanes (1 to " +
           std::to_string(HashBounds::kLanes) + ")";
  }
  return {};
}

// `folder` stays open and remains the caller's. Until the rename succeeds, an error leaves the
// file called `name` as it was.
void writeFileDurably(int folder, const std::string& name, std::string_view content, mode_t mode,
                      const std::function<void()>& beforeRename) {
  // A file left by an interrupted write would make O_EXCL fail, so it is removed first. Usually
  // there is none, which is why the result is not looked at.
  const std::string temp = name + ".new";
  ::unlinkat(folder, temp.c_str(), 0);
  // The mode is set on the file itself: the process's umask is shared with
  // every thread of the panel and stays as it is.
  const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error(systemError(temp + ": cannot be written"));
  tarvo::platform::FileHandle file(fd);
  // The reason is put together before the close and the unlink, which may change errno. It always
  // throws, so the code after a call to it needs no return.
  const auto fail = [&](const std::string& what) {
    const std::string why = systemError(temp + ": " + what);
    file.reset();
    ::unlinkat(folder, temp.c_str(), 0);
    throw std::runtime_error(why);
  };
  if (::fchmod(fd, mode) != 0) fail("cannot be given its mode");
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from `done`.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; without this the message would give an unrelated
      // reason.
      if (n == 0) errno = ENOSPC;
      fail("cannot be written");
    }
    done += static_cast<std::size_t>(n);
  }
  // On the disk before it takes the old file's name: a power cut after the
  // rename finds the new file whole, never an empty one.
  if (::fsync(fd) != 0) fail("cannot be flushed to the disk");
  // Closed by hand because a close can report a late write error. release gives the descriptor up
  // first, so it is not closed twice.
  if (::close(file.release()) != 0) fail("cannot be written");
  if (beforeRename) beforeRename();
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    const std::string why = systemError(name + ": cannot be replaced");
    ::unlinkat(folder, temp.c_str(), 0);
    throw std::runtime_error(why);
  }
  // The rename itself is on the disk once the folder is (a folder opened
  // only as a place to open files in is opened again to be flushed).
  if (::fsync(folder) != 0) {
    const tarvo::platform::FileHandle readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has already happened here: the exception means the new file is in place but may
    // not survive a power cut.
    if (!readable || ::fsync(readable.get()) != 0) {
      throw std::runtime_error(systemError(name + ": its folder cannot be flushed"));
    }
  }
}

std::filesystem::path UserFile::fileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Runtime" / "users.txt";
}

// With no blanks allowed, a name stays one field of its line; with no '#', a saved line can't be
// read back as a comment.
bool UserFile::validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// The panel folder is found by going up two levels, /p/Runtime/users.txt giving /p, so `file` must
// have the shape that fileOf builds.
UserFile UserFile::load(const std::filesystem::path& file) {
  const std::string where = file.string();
  // Read beneath the panel folder (the folder above Runtime/) as a regular
  // file of bounded size: a Runtime that is a link out of the panel folder
  // must not hand out access levels from elsewhere.
  std::string bytes;
  std::string problem;
  switch (readPanelFile(file.parent_path().parent_path(), where, kMaxFileSize, bytes, problem)) {
    case ReadResult::Read: break;
    case ReadResult::Missing: return {};
    case ReadResult::Refused:
    // Thrown rather than returned as an empty list, so that a file that can't be read is not
    // mistaken for a project without users.
    case ReadResult::Unreadable: throw UserFileError(where, 0, problem);
  }
  return parse(bytes, where);
}

// The first bad line ends the whole parse, so a caller never gets part of a list.
UserFile UserFile::parse(std::string_view text, const std::string& where) {
  UserFile result;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments count too, so the number matches the one an editor shows.
    ++number;
    const std::string text(trim(line));
    if (text.empty() || text.front() == '#') continue;
    std::istringstream fields(text);
    std::string name;
    std::string level;
    std::string hash;
    std::string rest;
    // Fields that are absent stay empty, and `rest` catches a fourth one; testing `hash` and
    // `rest` thus proves there are exactly three.
    fields >> name >> level >> hash >> rest;
    const auto fail = [&](const std::string& why) { throw UserFileError(where, number, why); };
    if (hash.empty() || !rest.empty()) fail("expected: name level hash");
    if (!validName(name)) fail("not a valid user name: '" + name + "'");
    if (level.size() != 1 || level[0] < '0' || level[0] > '9') fail("the level must be 0 to 9");
    if (const std::string bad = checkHash(hash); !bad.empty()) fail(bad);
    // Names compare byte for byte: "Anna" and "anna" are two users.
    if (result.find(name) != nullptr) fail("the user '" + name + "' is defined twice");
    result.users_.push_back({name, level[0] - '0', hash});
  }
  return result;
}

namespace {

void checkSecret(std::string_view secret) {
  if (secret.size() < kMinSecretLength) {
    throw std::invalid_argument("a PIN or password has at least " + std::to_string(kMinSecretLength) +
                                " characters");
  }
}

}  // namespace

// Every check comes before the hashing, so a refused call changes nothing and costs no hash.
void UserFile::add(const std::string& name, std::string_view secret, int level, HashCost cost,
                   Existing existing) {
  if (!validName(name)) {
    throw std::invalid_argument("a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  checkSecret(secret);
  if (level < 0 || level > kMaxLevel) throw std::invalid_argument("the access level must be 0 to 9");
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it != users_.end() && existing == Existing::Refuse) {
    throw std::invalid_argument("the user '" + name + "' exists already");
  }
  // Built in full before the list is touched: if hashing throws, an existing user keeps the old
  // secret and level.
  User user{name, level, hashOf(secret, cost)};
  if (it != users_.end()) {
    *it = std::move(user);
  } else {
    users_.push_back(std::move(user));
  }
}

// The level stays as it is. The name is looked up first, so an unknown one gives false even when
// the secret is too short.
bool UserFile::setSecret(const std::string& name, std::string_view secret, HashCost cost) {
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it == users_.end()) return false;
  checkSecret(secret);
  it->hash = hashOf(secret, cost);
  return true;
}

bool UserFile::remove(const std::string& name) {
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  if (it == users_.end()) return false;
  users_.erase(it);
  return true;
}

// Writes only what is in memory: comments someone added to the file by hand were skipped by parse
// and are gone after a save.
void UserFile::save(const std::filesystem::path& file, const std::function<void()>& beforeRename) const {
  std::filesystem::create_directories(file.parent_path());
  std::string text =
      "# Users of this panel: name, access level, hash of the PIN or password.\n"
      "# Managed with: tarvo-panel users add|passwd|remove|list\n";
  for (const User& u : users_) text += u.name + ' ' + std::to_string(u.level) + ' ' + u.hash + '\n';
  const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(systemError(file.parent_path().string()));
  const tarvo::platform::FileHandle folder(fd);
  // For its owner only: the hashes are not for everyone to try.
  writeFileDurably(folder.get(), file.filename().string(), text, S_IRUSR | S_IWUSR, beforeRename);
}

// The pointer leads into users_, so adding or removing a user can leave it dangling.
const User* UserFile::find(std::string_view name) const {
  const auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.name == name; });
  return it == users_.end() ? nullptr : &*it;
}

const User* UserFile::verify(std::string_view name, std::string_view secret) const {
  const User* user = find(name);
  if (user == nullptr || secret.empty()) return nullptr;
  return verifyHash(user->hash, secret) ? user : nullptr;
}

// Salt and cost come out of the hash string itself, so hashes of either HashCost verify the same
// way.
bool UserFile::verifyHash(const std::string& hash, std::string_view secret) {
  // Only a hash within the bounds is tried: its cost is what it says.
  if (secret.empty() || !checkHash(hash).empty()) return false;
  startSodium();
  return crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
}

std::filesystem::path LoginGuard::stateFileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Runtime" / "login.state";
}

// The file holds system-clock time because a steady clock's value means nothing after a restart;
// what is left of a lock is carried over onto `now`.
LoginGuard::LoginGuard(std::filesystem::path panelFolder, Clock::time_point now)
    : panelFolder_(std::move(panelFolder)) {
  std::string bytes;
  std::string problem;
  if (readPanelFile(panelFolder_, stateFileOf(panelFolder_).string(), 4096, bytes, problem) !=
      ReadResult::Read) {
    return;
  }
  // "failures N" and "locked_until MS" (milliseconds of the system clock).
  std::istringstream in(bytes);
  std::string key;
  long long value = 0;
  // Stops at the first pair that does not parse and keeps what was read before it; an unknown key
  // with a number is passed over.
  while (in >> key >> value) {
    // A count of five is never stored, since settle turns it into a lock and starts again at 0.
    if (key == "failures" && value > 0 && value < kMaxFailures) {
      failures_ = static_cast<int>(value);
    } else if (key == "locked_until") {
      // In milliseconds, where any number of the file fits: a clock set
      // back, or a file from elsewhere, locks no longer than a lock does.
      const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
      if (value > nowMs) {
        // A stored end 20 s ahead locks for 20 s, one an hour ahead for 60 s.
        const long long left = std::min<long long>(
            value - nowMs, std::chrono::duration_cast<std::chrono::milliseconds>(kLockTime).count());
        lockedUntil_ = now + std::chrono::milliseconds(left);
      }
    }
  }
}

void LoginGuard::store(Clock::time_point now) {
  if (panelFolder_.empty()) return;
  std::string text = "failures " + std::to_string(failures_) + "\n";
  // Turns the time left on the steady clock into a system-clock time, the reverse of the
  // constructor. A lock that has run out is left out.
  if (lockedUntil_ && *lockedUntil_ > now) {
    const auto until = std::chrono::system_clock::now() +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(*lockedUntil_ - now);
    text += "locked_until " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count()) +
            "\n";
  }
  try {
    const tarvo::platform::Opened folder = tarvo::platform::openFolderBeneath(panelFolder_, "Runtime", true);
    if (!folder) throw std::runtime_error("Runtime: " + folder.error);
    writeFileDurably(folder.file.get(), stateFileOf(panelFolder_).filename().string(), text,
                     S_IRUSR | S_IWUSR);
    // Cleared only after a complete write, so the text always tells of the latest one.
    stateFailure_.clear();
  } catch (const std::exception& e) {
    // The count still holds in this process; the reason is kept for the
    // caller to report.
    stateFailure_ = e.what();
  }
}

std::optional<LoginGuard::Attempt> LoginGuard::refusal(Clock::time_point now) const {
  if (const auto left = lockedFor(now); left.count() > 0) return Attempt{Result::Locked, nullptr, left};
  return std::nullopt;
}

LoginGuard::Attempt LoginGuard::settle(const User* user, Clock::time_point now) {
  // Asked again because other tries may have started a lock while this secret was being verified.
  // Even a right secret is then answered with Locked, and the try is not counted.
  if (const auto locked = refusal(now)) return *locked;
  lockedUntil_.reset();
  Attempt attempt{Result::Wrong, nullptr, {}};
  if (user != nullptr) {
    // With no failures to forget there is nothing new to keep, so an ordinary log-in skips the
    // disk.
    const bool changed = failures_ != 0;
    failures_ = 0;
    if (changed) store(now);
    return {Result::LoggedIn, user, {}};
  }
  // The fifth failure takes the count from 4 to 5, which starts the lock and sets it back to 0:
  // after the lock there are five new tries.
  if (++failures_ >= kMaxFailures) {
    failures_ = 0;
    lockedUntil_ = now + kLockTime;
    attempt = {Result::Locked, nullptr, kLockTime};
  }
  // Comes after both changes, so the file gets the new count together with any lock. A failed
  // write does not alter the answer.
  store(now);
  return attempt;
}

LoginGuard::Attempt LoginGuard::tryLogin(const UserFile& users, std::string_view name,
                                         std::string_view secret, Clock::time_point now) {
  // Asked before the verify so that a locked guard spends no time on hashing.
  if (const auto locked = refusal(now)) return *locked;
  return settle(users.verify(name, secret), now);
}

// Zero exactly when no lock holds, which is what refusal tests; at the very end of the lock it is
// already zero.
std::chrono::seconds LoginGuard::lockedFor(Clock::time_point now) const {
  if (!lockedUntil_ || now >= *lockedUntil_) return std::chrono::seconds{0};
  // Rounded up: a lock with 0.4 s left still holds.
  return std::chrono::ceil<std::chrono::seconds>(*lockedUntil_ - now);
}

void Session::logIn(const User& user, Clock::time_point now) {
  // A copy, so later changes to the user list neither invalidate it nor alter its level.
  user_ = user;
  // The session needs only name and level, so the hash is not kept with it.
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
  // Reaching the limit is enough: with 10 minutes, 9:59 of idling gives false and 10:00 gives
  // true. Resetting the user makes the next call return false.
  if (!user_ || now - lastActivity_ < idleLimit_) return false;
  user_.reset();
  return true;
}

}  // namespace panel::runtime
