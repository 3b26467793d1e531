// A quiet platform for the benchmarks: a panel folder in a temporary
// directory, message boxes and reports counted, the preset store on SQLite.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tarvo/platform/database.h"
#include "tarvo/platform/host.h"

namespace bench {

// A scratch folder with its Tarvo folder, removed at the end (the preset
// benchmarks know it by these names).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "Tarvo");
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class BenchPlattform : public tarvo::platform::Plattform {
 public:
  class Environment : public tarvo::platform::Umgebung {
   public:
    std::string base;
    std::string VollerPfad(const std::string& name) override {
      std::string p = name;
      for (char& c : p) {
        if (c == '\\') c = '/';
      }
      return base + "/" + p;
    }
    bool Bedienfreigabe() override { return true; }
  };
  class CountingMessageBox : public tarvo::platform::MessageBox {
   public:
    int shown = 0;
    void show(const std::string& /*text*/) override { ++shown; }
  };
  class CountingErrorServer : public tarvo::platform::ErrorServer {
   public:
    int* count;
    explicit CountingErrorServer(int* counter) : count(counter) {}
    void ErrMessage(double& /*n*/, std::string& /*d*/, std::string& /*s*/, std::string /*m*/,
                    bool /*first*/) override {
      ++*count;
    }
    void CloseMe() override {}
  };
  class NoPictures : public tarvo::platform::PictureLoader {
   public:
    std::shared_ptr<tarvo::platform::Picture> load(const std::string& /*n*/) override { return nullptr; }
  };

  BenchPlattform(std::string base, std::shared_ptr<tarvo::platform::DatabaseEngine> engine)
      : environment(std::make_shared<Environment>()), engine(std::move(engine)) {
    environment->base = std::move(base);
  }

  std::shared_ptr<tarvo::platform::VariableObject> createVariableObject() override { return nullptr; }
  std::shared_ptr<tarvo::platform::Umgebung> createUmgebung() override { return environment; }
  std::shared_ptr<tarvo::platform::ErrorServer> createErrorServer() override {
    return std::make_shared<CountingErrorServer>(&reports);
  }
  std::shared_ptr<tarvo::platform::DatabaseEngine> createDatabaseEngine() override { return engine; }
  tarvo::platform::MessageBox& messageBox() override { return messages; }
  tarvo::platform::PictureLoader& pictureLoader() override { return pictures; }

  std::shared_ptr<Environment> environment;
  std::shared_ptr<tarvo::platform::DatabaseEngine> engine;
  CountingMessageBox messages;
  NoPictures pictures;
  // Reports sent to the error server. Named as the preset benchmarks read it.
  int reports = 0;
};

}  // namespace bench
