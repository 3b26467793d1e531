// Opening files beneath a panel folder: regular files only, no way out of the
// folder through a link or a name, and no wait on a FIFO.
#include "tarvo/platform/beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace tarvo::platform {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// Two separate scratch folders: one plays the panel folder, the other holds a file that must stay
// out of reach through it. Both are removed with the fixture.
class BeneathTest : public ::testing::Test {
 protected:
  // The folders are declared further down but are constructed before this body runs, so files can
  // be written into them here.
  BeneathTest() {
    panel.write("Runtime/items.txt", "A = 1\n");
    draussen.write("secret.txt", "geheim");
  }
  ScratchFolder panel;
  ScratchFolder draussen;
  [[nodiscard]] fs::path root() const { return panel.base(); }
};

// Reads at most 1 << 20 = 1048576 bytes. A failed read marks the test as failed but still returns,
// so the caller's comparison runs as well.
std::string readAll(const Opened& o) {
  std::string text, error;
  EXPECT_TRUE(readWhole(o.file.get(), 1 << 20, text, error)) << error;
  return text;
}

TEST_F(BeneathTest, RegularFilesAndLinksThatStayInsideOpen) {
  // A relative link target counts from the link's own folder, so "items.txt" means
  // Runtime/items.txt here, while "Runtime" in the next line counts from the root.
  fs::create_symlink("items.txt", root() / "Runtime" / "alias.txt");
  fs::create_directory_symlink("Runtime", root() / "R");
  // The spellings cover a doubled slash with a "." part, a link as the last part and a link as a
  // folder on the way. They all reach the same file.
  for (const char* name : {"Runtime/items.txt", "Runtime//./items.txt", "Runtime/alias.txt", "R/items.txt"}) {
    SCOPED_TRACE(name);
    const Opened o = openBeneath(root(), name, Access::Read);
    ASSERT_TRUE(o) << o.error;
    EXPECT_EQ(readAll(o), "A = 1\n");
  }
}

TEST_F(BeneathTest, WhatIsNoRegularFileInsideTheFolderIsRefusedAtOnce) {
  // A FIFO without a writer: opened for reading in the ordinary way, it
  // would wait for ever.
  ASSERT_EQ(::mkfifo((root() / "Runtime" / "fifo.txt").c_str(), 0644), 0);
  // A folder with a file's name: the extension does not decide, the kind of the entry does.
  fs::create_directories(root() / "Runtime" / "folder.txt");
  fs::create_symlink(draussen.full("secret.txt"), root() / "Runtime" / "absolute.txt");
  // From Runtime the first ".." leads to the panel folder and the second to the temporary folder
  // holding both scratch folders, so the link really reaches the file outside.
  fs::create_symlink("../../" + fs::path(draussen.base()).filename().string() + "/secret.txt",
                     root() / "Runtime" / "relative.txt");
  // The target is a device as well as outside. The expected error names the way out, so leaving
  // the folder is what gets reported when both apply.
  fs::create_symlink("/dev/zero", root() / "Runtime" / "zero.txt");
  fs::create_directory_symlink(draussen.base(), root() / "Out");
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"Runtime/fifo.txt", "not a regular file"},
      {"Runtime/folder.txt", "not a regular file"},
      {"Runtime/absolute.txt", "leads out of the panel folder"},
      {"Runtime/relative.txt", "leads out of the panel folder"},
      {"Runtime/zero.txt", "leads out of the panel folder"},
      {"Out/secret.txt", "leads out of the panel folder"},
      {"../x", "leads out of the panel folder"},
      {"/etc/passwd", "leads out of the panel folder"},
  };
  // The refusal and its text must not depend on the access, so each name is tried for reading,
  // appending and reading with writing.
  for (const Access access : {Access::Read, Access::Append, Access::ReadWrite}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(static_cast<int>(access)));
      const Opened o = openBeneath(root(), c.name, access);
      EXPECT_FALSE(o);
      EXPECT_EQ(o.error, c.error);
    }
  }
  // openRegular takes a full name and is not bound to a folder, so it can read the outside file
  // and show that the write accesses left it unchanged.
  EXPECT_EQ(readAll(openRegular(draussen.full("secret.txt"), Access::Read)), "geheim") << "untouched";
  EXPECT_FALSE(fs::exists(root() / "x"));
}

TEST_F(BeneathTest, FoldersAreMadeBeneathAndFilesInThemNeverThroughALink) {
  // Neither Log nor Alt exists yet, so both levels are made in one call.
  const Opened log = openFolderBeneath(root(), "Log/Alt", true);
  ASSERT_TRUE(log) << log.error;
  EXPECT_TRUE(fs::is_directory(root() / "Log" / "Alt"));
  // The file is opened relative to the open folder, and Append creates it as it does not exist
  // yet.
  const Opened file = openIn(log.file.get(), "a.jsonl", Access::Append);
  ASSERT_TRUE(file) << file.error;
  ASSERT_EQ(::write(file.file.get(), "x\n", 2), 2);
  EXPECT_EQ(readAll(openBeneath(root(), "Log/Alt/a.jsonl", Access::Read)), "x\n");

  // The link stays in its own folder and openBeneath would follow such a link. openIn is stricter
  // and refuses it for being a link at all.
  fs::create_symlink("a.jsonl", root() / "Log" / "Alt" / "b.jsonl");
  EXPECT_EQ(openIn(log.file.get(), "b.jsonl", Access::Append).error, "is a symbolic link");
  EXPECT_EQ(openIn(log.file.get(), "../a.jsonl", Access::Append).error, "leads out of the panel folder");

  fs::create_directory_symlink(draussen.base(), root() / "Elsewhere");
  EXPECT_EQ(openFolderBeneath(root(), "Elsewhere/Log", true).error, "leads out of the panel folder");
  // The refusal has to come before anything is made: a folder created first would appear in the
  // outside folder.
  EXPECT_FALSE(fs::exists(fs::path(draussen.base()) / "Log"));
  // An ordinary file stands where the folder should be; asking for creation does not replace it.
  panel.write("Plain", "");
  EXPECT_FALSE(openFolderBeneath(root(), "Plain", true));
}

TEST_F(BeneathTest, AWholeReadStopsAtItsLimit) {
  // One byte more than the first limit: 1001 bytes fail at 1000 and pass at 1001, so the limit
  // itself is still allowed.
  panel.write("big.txt", std::string(1001, 'x'));
  const Opened o = openBeneath(root(), "big.txt", Access::Read);
  ASSERT_TRUE(o);
  std::string text, error;
  EXPECT_FALSE(readWhole(o.file.get(), 1000, text, error));
  EXPECT_EQ(error, "larger than 1000 bytes");
  EXPECT_TRUE(text.empty());
  // The same open file is read again after the refusal and gives its full 1001 bytes, so a failed
  // attempt does not use up part of the content.
  EXPECT_TRUE(readWhole(o.file.get(), 1001, text, error));
  EXPECT_EQ(text.size(), 1001u);
}

TEST_F(BeneathTest, DevicesAreNoRegularFilesByTheirFullName) {
  for (const char* name : {"/dev/zero", "/dev/null", "/"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openRegular(name, Access::Read).error, "not a regular file");
  }
}

TEST(NameBelow, TheNameBelowTheFolderOrNone) {
  struct Case {
    const char* full;
    const char* below;  // null: none
  };
  // A match has to end at a folder boundary, so "/p/anelX" is not below "/p/anel". Empty and "."
  // parts are dropped from the result. A ".." part gives none even where it leads back into the
  // folder, and so does the folder itself.
  const Case cases[] = {
      {"/p/anel/Tarvo/Tarvo.mdb", "Tarvo/Tarvo.mdb"},
      {"/p/anel//Log/./errors.jsonl", "Log/errors.jsonl"},
      {"/p/anel", nullptr},
      {"/p/anel/", nullptr},
      {"/p/anelX/Tarvo.mdb", nullptr},
      {"/p/other/Tarvo.mdb", nullptr},
      {"/p/anel/../anel/Tarvo.mdb", nullptr},
      {"", nullptr},
      {"Tarvo/Tarvo.mdb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    const auto below = nameBelow("/p/anel/", c.full);
    if (c.below == nullptr) {
      // The message is streamed only when the expectation fails, which means a value is there, so
      // an empty result is never dereferenced.
      EXPECT_FALSE(below) << *below;
    } else {
      ASSERT_TRUE(below);
      EXPECT_EQ(*below, c.below);
    }
  }
}

}  // namespace
}  // namespace tarvo::platform
