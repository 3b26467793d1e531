// A scratch folder for one test: a fresh directory under the test's
// temporary folder, named after the test, filled with real files by their
// relative names and removed when the test ends. Relative names may use the
// panel's "\" ("Parameter\Program.ini") or "/".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvo::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> count{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("tarvo-" + std::to_string(::getpid()) + "-" + std::to_string(count++) + "-" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The folder's name, as a panel folder's base without a trailing "/".
  [[nodiscard]] std::string base() const { return path_.string(); }

  // The full name of a relative name, the way FakeUmgebung maps it.
  [[nodiscard]] std::string full(const std::string& relative) const {
    std::string p = relative;
    for (char& c : p) {
      if (c == '\\') c = '/';
    }
    return base() + "/" + p;
  }

  // Writes the bytes as they are (no line-end translation), making the
  // folders on the way; returns the full name.
  std::string write(const std::string& relative, const std::string& content) const {
    const std::string p = full(relative);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // Makes a folder; returns its full name.
  std::string folder(const std::string& relative) const {
    const std::string p = full(relative);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarvo::test
