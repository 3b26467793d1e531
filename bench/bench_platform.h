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

class Ordner {
 public:
  explicit Ordner(const std::string& name)
      : pfad_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(pfad_);
    std::filesystem::create_directories(pfad_ / "Tarvo");
  }
  ~Ordner() { std::filesystem::remove_all(pfad_); }
  Ordner(const Ordner&) = delete;
  Ordner& operator=(const Ordner&) = delete;
  [[nodiscard]] const std::filesystem::path& pfad() const { return pfad_; }

 private:
  std::filesystem::path pfad_;
};

class BenchPlattform : public tarvo::platform::Plattform {
 public:
  class Umgebung : public tarvo::platform::Umgebung {
   public:
    std::string basis;
    std::string VollerPfad(const std::string& name) override {
      std::string p = name;
      for (char& c : p) {
        if (c == '\\') c = '/';
      }
      return basis + "/" + p;
    }
    bool Bedienfreigabe() override { return true; }
  };
  class Meldungen : public tarvo::platform::MessageBox {
   public:
    int anzahl = 0;
    void show(const std::string& /*text*/) override { ++anzahl; }
  };
  class Berichte : public tarvo::platform::ErrorServer {
   public:
    int* anzahl;
    explicit Berichte(int* a) : anzahl(a) {}
    void ErrMessage(double& /*n*/, std::string& /*d*/, std::string& /*s*/, std::string /*m*/,
                    bool /*first*/) override {
      ++*anzahl;
    }
    void CloseMe() override {}
  };
  class KeinBild : public tarvo::platform::PictureLoader {
   public:
    std::shared_ptr<tarvo::platform::Picture> load(const std::string& /*n*/) override { return nullptr; }
  };

  BenchPlattform(std::string basis, std::shared_ptr<tarvo::platform::DatabaseEngine> engine)
      : umgebung(std::make_shared<Umgebung>()), engine(std::move(engine)) {
    umgebung->basis = std::move(basis);
  }

  std::shared_ptr<tarvo::platform::VariableObject> createVariableObject() override { return nullptr; }
  std::shared_ptr<tarvo::platform::Umgebung> createUmgebung() override { return umgebung; }
  std::shared_ptr<tarvo::platform::ErrorServer> createErrorServer() override {
    return std::make_shared<Berichte>(&berichte);
  }
  std::shared_ptr<tarvo::platform::DatabaseEngine> createDatabaseEngine() override { return engine; }
  tarvo::platform::MessageBox& messageBox() override { return meldungen; }
  tarvo::platform::PictureLoader& pictureLoader() override { return bilder; }

  std::shared_ptr<Umgebung> umgebung;
  std::shared_ptr<tarvo::platform::DatabaseEngine> engine;
  Meldungen meldungen;
  KeinBild bilder;
  int berichte = 0;
};

}  // namespace bench
