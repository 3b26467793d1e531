// A preset database engine in memory for the control tests: the rows of
// PRESET_DEFS by file name, behaving as the database contract says (and as
// the panel's SQLite engine does, checked by the contract test): a stable
// row order, a bookmark per row, edit before update, transactions that a
// rollback undoes.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"

namespace tarvo::test {

class MemoryPresetEngine : public platform::DatabaseEngine {
 public:
  // One row of PRESET_DEFS by column name; a column it lacks is NULL.
  using Row = std::map<std::string, Value>;
  struct Table {
    std::vector<std::pair<std::int64_t, Row>> rows;  // bookmark id, row
    std::int64_t nextId = 1;
    void append(Row r) { rows.emplace_back(nextId++, std::move(r)); }
  };

  // The columns of PRESET_DEFS.
  static const std::vector<std::string>& columns() {
    static const std::vector<std::string> c = {
        "machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min", "Max", "Pass"};
    return c;
  }

  // The databases by file name.
  std::map<std::string, Table> files;
  // Asked for one machine type, the engine leaves out the rows of the
  // others (as the SQLite engine does). The contract lets an engine hand
  // them over too; false does so, and the control must pass them by itself.
  bool leavesOutOtherTypes = true;

  std::unique_ptr<platform::Database> openDatabase(const std::string& fileName) override {
    const auto it = files.find(fileName);
    if (fileName.empty() || it == files.end()) {
      throw Failure(fehler::DatenbankDateiFehlt, "Could not find file '" + fileName + "'.", "Memory");
    }
    return std::make_unique<Db>(&it->second, leavesOutOtherTypes);
  }

 private:
  static std::string column(const std::string& name) {
    const auto same = [&](const std::string& c) {
      return std::equal(c.begin(), c.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
    };
    for (const std::string& c : columns()) {
      if (same(c)) return c;
    }
    throw Failure(fehler::FeldFehlt, "Item not found in this collection: " + name, "Memory");
  }

  class Rs : public platform::Recordset {
   public:
    Rs(Table* t, std::optional<std::string> type) : t_(t), type_(std::move(type)) { skip(); }
    bool eof() override { return pos_ >= t_->rows.size(); }
    Value field(const std::string& name) override {
      const std::string c = column(name);
      current();
      const Row& r = t_->rows[pos_].second;
      const auto it = r.find(c);
      return it == r.end() ? Value::null() : it->second;
    }
    std::string bookmark() override { return current(), std::to_string(t_->rows[pos_].first); }
    void moveNext() override {
      current();
      editing_ = false;
      ++pos_;
      skip();
    }
    void moveToBookmark(const std::string& b) override {
      editing_ = false;
      for (std::size_t i = 0; i < t_->rows.size(); ++i) {
        if (std::to_string(t_->rows[i].first) == b) {
          pos_ = i;
          return;
        }
      }
      throw Failure(fehler::KeinLesezeichen, "Not a valid bookmark: '" + b + "'", "Memory");
    }
    void edit() override {
      current();
      editing_ = true;
      pending_.clear();
      expected_.clear();
    }
    void setField(const std::string& name, const Value& v) override {
      const std::string c = column(name);
      if (!editing_) throw Failure(fehler::AktualisierenOhneEdit, "Update without Edit.", "Memory");
      pending_[c] = v;
    }
    void expectField(const std::string& name, const Value& v) override {
      const std::string c = column(name);
      if (!editing_) throw Failure(fehler::AktualisierenOhneEdit, "Update without Edit.", "Memory");
      if (v.isEmpty()) {
        expected_.erase(c);
      } else {
        expected_[c] = v;
      }
    }
    void update() override {
      if (!editing_) throw Failure(fehler::AktualisierenOhneEdit, "Update without Edit.", "Memory");
      editing_ = false;
      // As the engines do: nothing is written over a row that no longer
      // holds what the panel read.
      Row& r = t_->rows[pos_].second;
      for (const auto& [c, v] : expected_) {
        const auto it = r.find(c);
        if (!((it == r.end() ? Value::null() : it->second) == v)) {
          pending_.clear();
          expected_.clear();
          throw Failure(fehler::AnderswoGeaendert, "The presets were changed elsewhere", "Memory");
        }
      }
      for (auto& [c, v] : pending_) r[c] = v;
      pending_.clear();
      expected_.clear();
    }
    void close() override {}

   private:
    void current() const {
      if (pos_ >= t_->rows.size()) throw Failure(fehler::KeinDatensatz, "No current record.", "Memory");
    }
    // Past the rows of another machine type (the engine may leave them out).
    void skip() {
      while (type_ && pos_ < t_->rows.size()) {
        const auto it = t_->rows[pos_].second.find("machine_type");
        if (it != t_->rows[pos_].second.end() && it->second.isString() && it->second.asString() == *type_)
          break;
        ++pos_;
      }
    }

    Table* t_;
    std::optional<std::string> type_;
    std::size_t pos_ = 0;
    bool editing_ = false;
    Row pending_;
    Row expected_;
  };

  class Db : public platform::Database {
   public:
    Db(Table* t, bool leavesOutOtherTypes) : t_(t), leavesOutOtherTypes_(leavesOutOtherTypes) {}
    std::unique_ptr<platform::Recordset> openRecordset(std::string_view query,
                                                       const std::optional<std::string>& type) override {
      if (query != platform::kPresetAbfrage) {
        throw Failure(fehler::UngueltigerAufruf, "Unknown query: " + std::string(query), "Memory");
      }
      return std::make_unique<Rs>(t_, leavesOutOtherTypes_ ? type : std::nullopt);
    }
    void beginTrans() override { before_ = *t_; }
    void commitTrans() override { before_.reset(); }
    void rollback() override {
      if (before_) *t_ = std::move(*before_);
      before_.reset();
    }
    void close() override { rollback(); }

   private:
    Table* t_;
    bool leavesOutOtherTypes_;
    std::optional<Table> before_;
  };
};

}  // namespace tarvo::test
