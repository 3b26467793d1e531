// The panel's users: the user file keeps no secret, a log-in takes only the
// right secret, five wrong ones lock it for a minute, and an idle session
// ends by itself. The trend keeps its window and its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "panel/runtime/trend.h"
#include "panel/runtime/users.h"

namespace panel::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives each test its own panel folder with an existing Runtime folder in it, where the user file
// and the login state live. The tests reach the user file through file(), plant raw text with
// write() and compare bytes with content(). Nothing is shared between tests, so a test that needs
// users has to add them itself.
class UserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the test binary apart, the test name keeps the tests of one
    // run apart.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("tarvo-users-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was broken off may have left a folder under the same name. Clearing it first
    // matters to the tests that start without a user file.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "Runtime");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  [[nodiscard]] std::filesystem::path file() const { return UserFile::fileOf(folder_); }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller loads it.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  // Binary mode gives the bytes as they are on disk, so a comparison before and after a save is
  // exact.
  [[nodiscard]] std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path folder_;
};

TEST_F(UserFolder, SavedFileHoldsHashesOnlyAndIsForItsOwner) {
  UserFile users;
  users.add("anna", "731904", 5, HashCost::Minimal);
  users.add("ben", "secret-word", 2, HashCost::Minimal);
  users.save(file());

  const std::string text = content();
  EXPECT_EQ(text.find("731904"), std::string::npos);
  EXPECT_EQ(text.find("secret-word"), std::string::npos);
  // A line is name, level and hash with one blank between them, and the hash begins with its own
  // algorithm name.
  EXPECT_NE(text.find("anna 5 $argon2id$"), std::string::npos);
  const auto perms = std::filesystem::status(file()).permissions();
  // Masks out the owner's bits: a file of mode 0640 would leave the group's read bit here and
  // fail.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  const UserFile again = UserFile::load(file());
  ASSERT_EQ(again.users().size(), 2U);
  // Asserted, not expected, because the next line follows the pointer that verify returns; null
  // means no such user or a wrong secret.
  ASSERT_NE(again.verify("anna", "731904"), nullptr);
  EXPECT_EQ(again.verify("anna", "731904")->level, 5);
  EXPECT_EQ(again.verify("anna", "731905"), nullptr);
  EXPECT_EQ(again.verify("anna", ""), nullptr);
  EXPECT_EQ(again.verify("ben", "731904"), nullptr);
  EXPECT_EQ(again.verify("nobody", "731904"), nullptr);
}

// Each hash carries a salt of its own. Without one, equal secrets would give equal hashes, and a
// reader of the file would see who shares a secret.
TEST_F(UserFolder, TwoUsersWithTheSameSecretGetDifferentHashes) {
  UserFile users;
  users.add("anna", "1234", 5, HashCost::Minimal);
  users.add("ben", "1234", 5, HashCost::Minimal);
  EXPECT_NE(users.users()[0].hash, users.users()[1].hash);
}

// Walks one user through the secrets 1111, 2222 and 3333. After each change the old secret has to
// fail and the new one has to work, so neither a lost change nor a leftover entry gets by.
TEST_F(UserFolder, AddRefusesAnExistingNameUnlessReplacedAndRemoveForgets) {
  UserFile users;
  users.add("anna", "1111", 2, HashCost::Minimal);
  EXPECT_THROW(users.add("anna", "2222", 4, HashCost::Minimal), std::invalid_argument);
  ASSERT_NE(users.verify("anna", "1111"), nullptr) << "the refused add changed nothing";
  users.add("anna", "2222", 4, HashCost::Minimal, UserFile::Existing::Replace);
  // Replace overwrites the entry in place. A second "anna" beside the first would make a file that
  // load refuses as defined twice.
  ASSERT_EQ(users.users().size(), 1U);
  EXPECT_EQ(users.verify("anna", "1111"), nullptr);
  ASSERT_NE(users.verify("anna", "2222"), nullptr);
  EXPECT_EQ(users.find("anna")->level, 4);
  ASSERT_TRUE(users.setSecret("anna", "3333", HashCost::Minimal));
  EXPECT_EQ(users.verify("anna", "2222"), nullptr);
  ASSERT_NE(users.verify("anna", "3333"), nullptr);
  EXPECT_EQ(users.find("anna")->level, 4) << "a new secret keeps the level";
  // The two failures differ: a secret that is too short throws, as in add, while an unknown name
  // just returns false.
  EXPECT_THROW(users.setSecret("anna", "333", HashCost::Minimal), std::invalid_argument);
  EXPECT_FALSE(users.setSecret("ben", "3333", HashCost::Minimal));
  EXPECT_TRUE(users.remove("anna"));
  EXPECT_FALSE(users.remove("anna"));
  EXPECT_TRUE(users.users().empty());
}

// Each case breaks one rule and keeps the rest valid. A blank in the name would shift the fields
// of the line, "123" is one character short of the accepted "1234", and the level 10 lies just
// above 9, which another test here uses.
TEST_F(UserFolder, AddRefusesWhatTheFileCouldNotHold) {
  struct Case {
    std::string name;
    std::string secret;
    int level;
  };
  for (const Case& c : {Case{"", "1234", 1}, Case{"an na", "1234", 1}, Case{"anna:5", "1234", 1},
                        Case{"anna", "", 1}, Case{"anna", "123", 1}, Case{"anna", "1234", -1},
                        Case{"anna", "1234", 10}, Case{std::string(65, 'a'), "1234", 1}}) {
    SCOPED_TRACE(c.name + " / " + c.secret + " / " + std::to_string(c.level));
    UserFile users;
    EXPECT_THROW(users.add(c.name, c.secret, c.level, HashCost::Minimal), std::invalid_argument);
    // A refusal leaves the list as it was, without a half-made entry.
    EXPECT_TRUE(users.users().empty());
  }
}

// A missing file is a normal state and gives an empty list; a file that is there but damaged
// throws instead.
TEST_F(UserFolder, MissingFileIsAProjectWithoutUsers) {
  EXPECT_TRUE(UserFile::load(file()).users().empty());
}

TEST_F(UserFolder, BadLinesAreRefusedWithFileAndLine) {
  UserFile good;
  good.add("anna", "1234", 5, HashCost::Minimal);
  // A real hash keeps the rest of each line valid, so a case fails for the one fault it is about.
  const std::string hash = good.users()[0].hash;
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c :
       {Case{"# users\nanna 5\n", ":2: expected"}, Case{"anna 5 " + hash + " more\n", ":1: expected"},
        Case{"anna x " + hash + "\n", ":1: the level"}, Case{"anna 12 " + hash + "\n", ":1: the level"},
        Case{"anna 5 1234\n", ":1: not a password hash"},
        Case{"a/b 5 " + hash + "\n", ":1: not a valid user name"},
        Case{"anna 5 " + hash + "\n\nanna 2 " + hash + "\n", ":3: the user 'anna' is defined twice"}}) {
    SCOPED_TRACE(c.text);
    write(c.text);
    try {
      (void)UserFile::load(file());
      // Records the failure without leaving the test, so the other cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The message has to hold the path directly followed by the line number and the reason, such
      // as the file's path and then ":2: expected".
      EXPECT_NE(std::string(e.what()).find(file().string() + c.expected), std::string::npos) << e.what();
    }
  }
}

// A hash costs what its parameters ask: beyond the bounds the file is
// damaged, at once, and such a hash is never tried.
TEST_F(UserFolder, AHashBeyondTheBoundsDamagesTheFile) {
  // The same salt and hash part for each case, so the parameters alone decide the outcome.
  const std::string tail = "$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA";
  struct Case {
    std::string parameters;
    std::string expected;  // empty: within the bounds
  };
  // The first case sits on the upper bounds and is accepted; 131073 KiB and 5 passes are one step
  // beyond them. A number too long for an integer and a negative one are reported as bad
  // parameters and do not wrap round to something small.
  for (const Case& c : {Case{"v=19$m=131072,t=4,p=4", ""}, Case{"v=19$m=65536,t=2,p=1", ""},
                        Case{"v=19$m=65536,t=4294967295,p=1", "4294967295 passes"},
                        Case{"v=19$m=4194304,t=2,p=1", "4194304 KiB of memory"},
                        Case{"v=19$m=131073,t=2,p=1", "131073 KiB"}, Case{"v=19$m=65536,t=5,p=1", "5 passes"},
                        Case{"v=19$m=65536,t=0,p=1", "0 passes"}, Case{"v=19$m=65536,t=2,p=255", "255 lanes"},
                        Case{"v=19$m=99999999999999999999999,t=2,p=1", "parameters"},
                        Case{"v=19$m=-1,t=2,p=1", "parameters"}, Case{"v=16$m=65536,t=2,p=1", "version"}}) {
    SCOPED_TRACE(c.parameters);
    const std::string hash = "$argon2id$" + c.parameters + tail;
    write("anna 5 " + hash + "\n");
    const auto start = Clock::now();
    try {
      const UserFile users = UserFile::load(file());
      // Reached when the load succeeds, which is right just for the cases with an empty
      // expectation.
      EXPECT_TRUE(c.expected.empty()) << "accepted";
    } catch (const UserFileError& e) {
      EXPECT_EQ(e.line(), 1);
      EXPECT_FALSE(c.expected.empty()) << e.what();
      EXPECT_NE(e.why().find(c.expected), std::string::npos) << e.what();
      // verifyHash holds to the bounds by itself as well, so a hash that reaches it without
      // passing through load is turned down too.
      EXPECT_FALSE(UserFile::verifyHash(hash, "4711")) << "never tried";
    }
    // Computing the hash with 4294967295 passes would take far longer than this, so the limit
    // shows that the parameters are checked first.
    EXPECT_LT(Clock::now() - start, 10s) << "refused without hashing";
  }
}

// The count of failed tries and the lock are kept in Runtime/login.state:
// a restart of the panel (a new guard) keeps them.
TEST_F(UserFolder, TheLockAndTheCountSurviveARestart) {
  UserFile users;
  users.add("anna", "4711", 5, HashCost::Minimal);
  const auto t0 = Clock::now();
  {
    // The inner scope ends this guard before the next one is made, as the end of the panel would;
    // what the next one knows must come from the file.
    LoginGuard guard(folder_, t0);
    // Stops one try short of the lock, so the count is kept but no lock is set yet.
    for (int i = 0; i < LoginGuard::kMaxFailures - 1; ++i) {
      EXPECT_EQ(guard.tryLogin(users, "anna", "0000", t0).result, LoginGuard::Result::Wrong);
    }
    EXPECT_TRUE(guard.stateFailure().empty()) << guard.stateFailure();
  }
  const auto perms = std::filesystem::status(LoginGuard::stateFileOf(folder_)).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  {
    LoginGuard guard(folder_, t0);
    EXPECT_EQ(guard.failures(), LoginGuard::kMaxFailures - 1) << "the count survives";
    // One more wrong try after the restart is the last one allowed. Had the count been lost, the
    // result here would be Wrong.
    EXPECT_EQ(guard.tryLogin(users, "anna", "0000", t0).result, LoginGuard::Result::Locked);
  }
  LoginGuard restarted(folder_, t0 + 1s);
  // The rest of the lock is held to a range, not to one value: nearly the full time must be left,
  // and never more than a whole lock.
  EXPECT_GE(restarted.lockedFor(t0 + 1s), 55s) << "the lock survives";
  EXPECT_LE(restarted.lockedFor(t0 + 1s), LoginGuard::kLockTime);
  EXPECT_EQ(restarted.tryLogin(users, "anna", "4711", t0 + 2s).result, LoginGuard::Result::Locked);
  // One full lock time after this guard was made, even the longest lock it could have taken over
  // is past, so the right secret works again.
  EXPECT_EQ(restarted.lockedFor(t0 + 1s + LoginGuard::kLockTime), 0s);
  EXPECT_EQ(restarted.tryLogin(users, "anna", "4711", t0 + 1s + LoginGuard::kLockTime).result,
            LoginGuard::Result::LoggedIn);
}

// What the state file says is held to what a lock can be: a lock far in the
// future holds a minute; a damaged file counts nothing.
TEST_F(UserFolder, TheStateFileLocksNoLongerThanALock) {
  struct Case {
    std::string text;
    int failures;
    bool locked;
  };
  // A count of 3 is taken over, while 99 is more than the guard can have counted and gives 0, as
  // garbage does. A lock that ended long ago does not lock, and one far ahead does, but is cut to
  // kLockTime.
  for (const Case& c :
       {Case{"failures 3\n", 3, false}, Case{"failures 3\nlocked_until 99999999999999\n", 3, true},
        Case{"locked_until 1000\n", 0, false}, Case{"failures 99\n", 0, false}, Case{"garbage", 0, false},
        Case{"", 0, false}}) {
    SCOPED_TRACE(c.text);
    std::ofstream(LoginGuard::stateFileOf(folder_), std::ios::binary) << c.text;
    const auto now = Clock::now();
    // The constructor alone reads the state; no try is made in this test, so the results come from
    // the file.
    const LoginGuard guard(folder_, now);
    EXPECT_EQ(guard.failures(), c.failures);
    EXPECT_EQ(guard.lockedFor(now).count() > 0, c.locked);
    EXPECT_LE(guard.lockedFor(now), LoginGuard::kLockTime);
  }
}

// A save interrupted between the write and the rename (the process ends
// there, as at a power cut) leaves the old file whole, never an empty
// one; the file gets its mode itself, whatever the umask, which stays.
TEST_F(UserFolder, AnInterruptedSaveLeavesTheOldFileWhole) {
  UserFile before;
  before.add("anna", "4711", 5, HashCost::Minimal);
  before.save(file());
  const std::string old = content();
  // A copy with one more user, so the old and the new file differ in content and in number of
  // users.
  UserFile after = before;
  after.add("ben", "1234", 2, HashCost::Minimal);
  // The interrupted save runs in a child process, which can end in the middle of it while the test
  // goes on to look at the folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must never get back into the test runner. An exception, or a save that returns,
    // ends it with status 1, so status 7 proves that the hook was reached.
    try {
      // The hook runs when the new file is written and not yet renamed. _exit skips destructors
      // and exit handlers, so nothing gets tidied up behind it.
      after.save(file(), [] { ::_exit(7); });
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "ended between the write and the rename";
  EXPECT_EQ(content(), old);
  ASSERT_EQ(UserFile::load(file()).users().size(), 1U);

  // With a umask of 0 nothing is masked out, so the mode 0600 checked below can come only from the
  // save itself.
  const mode_t mask = ::umask(0);
  after.save(file());
  // umask returns the mask it replaces: this one call restores the old mask and shows that the
  // save left the 0 alone.
  EXPECT_EQ(::umask(mask), 0) << "the umask is left as it was";
  EXPECT_EQ(UserFile::load(file()).users().size(), 2U) << "the next save replaces what was left";
  // The interrupted save may leave its ".new" file behind; a completed save leaves none.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".new"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

// The path itself has to be a regular file. A link is refused by what it is, even where its target
// is a regular file.
TEST_F(UserFolder, ALinkOrAFolderIsNoUserFile) {
  const auto outside = folder_ / "elsewhere.txt";
  std::ofstream(outside) << "";
  std::filesystem::create_symlink(outside, file());
  EXPECT_THROW((void)UserFile::load(file()), std::runtime_error);
  // Removes the link and not its target, which clears the path for the folder made next.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  EXPECT_THROW((void)UserFile::load(file()), std::runtime_error);
}

TEST_F(UserFolder, AUserFileFromOutsideThePanelFolderOrAFifoIsRefusedAtOnce) {
  namespace fs = std::filesystem;
  UserFile users;
  // The user and the file are valid, so the refusal can come only from where the file lies.
  users.add("anna", "1234", 9, HashCost::Minimal);
  // Runtime a link to another folder that holds a user file of its own.
  const fs::path other = folder_.string() + "-other";
  fs::create_directories(other / "Runtime");
  users.save(UserFile::fileOf(other));
  fs::remove_all(folder_ / "Runtime");
  fs::create_directory_symlink(other / "Runtime", folder_ / "Runtime");
  try {
    (void)UserFile::load(file());
    ADD_FAILURE() << "the users of another folder were read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("leads out of the panel folder"), std::string::npos) << e.what();
  }
  // The link goes first, then the other folder. That one lies beside folder_, where TearDown does
  // not reach it.
  fs::remove(folder_ / "Runtime");
  fs::remove_all(other);
  fs::create_directories(folder_ / "Runtime");
  // A FIFO without a writer: read in the ordinary way it waits for ever.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer comes, so a load that opened it in the plain
  // way would hang the test here instead of failing it.
  try {
    (void)UserFile::load(file());
    ADD_FAILURE() << "a FIFO was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}

// A guard made without a folder and one user. The tests pass the time in with each call, so a lock
// of a minute is tested without waiting.
class Login : public ::testing::Test {
 protected:
  void SetUp() override { users_.add("anna", "4711", 5, HashCost::Minimal); }
  UserFile users_;
  LoginGuard guard_;
  Clock::time_point t0_ = Clock::now();
};

TEST_F(Login, RightSecretLogsInWrongOneDoesNot) {
  const auto wrong = guard_.tryLogin(users_, "anna", "4712", t0_);
  EXPECT_EQ(wrong.result, LoginGuard::Result::Wrong);
  EXPECT_EQ(wrong.user, nullptr);
  const auto right = guard_.tryLogin(users_, "anna", "4711", t0_);
  ASSERT_EQ(right.result, LoginGuard::Result::LoggedIn);
  EXPECT_EQ(right.user->level, 5);
  // The wrong try before counted 1; the login sets the count back to 0.
  EXPECT_EQ(guard_.failures(), 0);
}

TEST_F(Login, FiveFailuresLockForAMinuteEvenForTheRightSecret) {
  for (int i = 1; i < LoginGuard::kMaxFailures; ++i) {
    EXPECT_EQ(guard_.tryLogin(users_, "anna", "0000", t0_ + i * 1s).result, LoginGuard::Result::Wrong);
  }
  // The last try uses a name that does not exist and still completes the count: failures are
  // counted for the panel, not for each user.
  const auto fifth = guard_.tryLogin(users_, "nobody", "0000", t0_ + 5s);
  EXPECT_EQ(fifth.result, LoginGuard::Result::Locked);
  EXPECT_EQ(fifth.lockedFor, 60s);

  // The lock was set at 5 s and lasts until 65 s. At 64 s the right secret is refused with 1 s
  // left, and at 65 s sharp it is taken.
  const auto during = guard_.tryLogin(users_, "anna", "4711", t0_ + 64s);
  EXPECT_EQ(during.result, LoginGuard::Result::Locked);
  EXPECT_EQ(during.lockedFor, 1s);
  EXPECT_EQ(guard_.tryLogin(users_, "anna", "4711", t0_ + 65s).result, LoginGuard::Result::LoggedIn);
}

TEST_F(Login, ARightSecretResetsTheCount) {
  for (int i = 0; i < LoginGuard::kMaxFailures - 1; ++i) (void)guard_.tryLogin(users_, "anna", "0", t0_);
  EXPECT_EQ(guard_.tryLogin(users_, "anna", "4711", t0_).result, LoginGuard::Result::LoggedIn);
  // This would be the fifth failure in all. It is just Wrong because the login between them
  // started the count again.
  EXPECT_EQ(guard_.tryLogin(users_, "anna", "0", t0_).result, LoginGuard::Result::Wrong);
}

TEST(SessionIdle, LogsOutOnceAfterTheIdleTimeSinceTheLastActivity) {
  Session session(10min);
  const auto t0 = Clock::now();
  session.logIn({"anna", 5, "$argon2id$..."}, t0);
  EXPECT_TRUE(session.user()->hash.empty()) << "the session keeps no hash";
  EXPECT_FALSE(session.expire(t0 + 9min));
  // The touch at 9 min moves the end to 19 min: 18 min is 9 min idle and stays, 19 min is exactly
  // 10 min idle and ends the session.
  session.touch(t0 + 9min);
  EXPECT_FALSE(session.expire(t0 + 18min));
  EXPECT_TRUE(session.expire(t0 + 19min));
  EXPECT_FALSE(session.loggedIn());
  // expire reports the end once; with nobody logged in it returns false, so a caller acts on a
  // log-out a single time.
  EXPECT_FALSE(session.expire(t0 + 30min));
}

TEST(Trend, KeepsTheWindowAndItsBound) {
  TrendRecorder trend(15min, 100);
  const auto t0 = std::chrono::system_clock::time_point{} + 1000h;
  // The 1000 samples span about 500 s, well inside the 15 min window, so only the bound of 100 can
  // drop samples. The oldest go and the newest, 999, stays.
  for (int i = 0; i < 1000; ++i) trend.record({t0 + i * 500ms, i * 1.0, {}, 800.0, 500.0});
  EXPECT_EQ(trend.samples().size(), 100U);
  EXPECT_EQ(trend.samples().back().actual1, 999.0);

  TrendRecorder window(15min);
  // One sample a second for 20 min. The window drops what is older than 15 min before the newest
  // sample; the one at 5 min, exactly 15 min old, stays.
  for (int i = 0; i <= 20 * 60; ++i) window.record({t0 + i * 1s, 1.0, 2.0, 800.0, 500.0});
  EXPECT_EQ(window.samples().front().time, t0 + 5min);
  EXPECT_EQ(window.samples().back().time, t0 + 20min);
}

TEST(Trend, AClockSetBackStartsAgain) {
  TrendRecorder trend;
  const auto t0 = std::chrono::system_clock::time_point{} + 1000h;
  trend.record({t0, 1.0, {}, {}, {}});
  trend.record({t0 + 1s, 2.0, {}, {}, {}});
  // A sample earlier than the last one empties the trend first, so the times in it never run
  // backwards.
  trend.record({t0 - 1h, 3.0, {}, {}, {}});
  ASSERT_EQ(trend.samples().size(), 1U);
  EXPECT_EQ(trend.samples().front().actual1, 3.0);
}

}  // namespace
}  // namespace panel::runtime
