// A panel folder for one test: a fresh directory under the test's temporary
// folder, filled with real files by their relative panel names
// ("Parameter\Program.ini"), removed when the test ends. Pair it with
// FakeUmgebung by setting its basis to `basis()`.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvo::test {

class PanelOrdner {
 public:
  PanelOrdner() {
    static std::atomic<int> zaehler{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "panel";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    basis_ = std::filesystem::path(::testing::TempDir()) /
             ("tarvo-" + std::to_string(::getpid()) + "-" + std::to_string(zaehler++) + "-" + name);
    std::filesystem::remove_all(basis_);
    std::filesystem::create_directories(basis_);
  }
  PanelOrdner(const PanelOrdner&) = delete;
  PanelOrdner& operator=(const PanelOrdner&) = delete;
  ~PanelOrdner() {
    std::error_code ec;
    std::filesystem::remove_all(basis_, ec);
  }

  [[nodiscard]] std::string basis() const { return basis_.string(); }

  // The full name of a relative panel name, the way FakeUmgebung maps it.
  [[nodiscard]] std::string voll(const std::string& relativ) const {
    std::string pfad = relativ;
    for (char& c : pfad) {
      if (c == '\\') c = '/';
    }
    return basis() + "/" + pfad;
  }

  // Writes the bytes as they are (no line-end translation).
  std::string schreibe(const std::string& relativ, const std::string& inhalt) const {
    const std::string pfad = voll(relativ);
    std::filesystem::create_directories(std::filesystem::path(pfad).parent_path());
    std::ofstream(pfad, std::ios::binary) << inhalt;
    return pfad;
  }

  std::string ordner(const std::string& relativ) const {
    const std::string pfad = voll(relativ);
    std::filesystem::create_directories(pfad);
    return pfad;
  }

 private:
  std::filesystem::path basis_;
};

}  // namespace tarvo::test
