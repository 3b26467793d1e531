// The panel's audit trail: the lines of Log/audit.jsonl for the writes of
// machine items and the panel's own events, chained (audit_chain.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "panel/errors/log_file.h"
#include "panel/json/json_fwd.h"
#include "tarvo/platform/value.h"

namespace panel::runtime {

// The audit trail: one JSON line per write of a machine item (a name
// beginning "Ch1.") in Log/audit.jsonl, flushed at once:
//   {"time":..., "level":..., "item":..., "old":..., "new":...}
// and for an array, instead of old and new, the elements that changed:
//   {"time":..., "level":..., "item":..., "changes":[{"index":i,"old":...,"new":...}]}
// While a user is logged in, each line also names them ("user"). The
// panel's own events (log-in, log-out, failed tries) are lines of the form
//   {"time":..., "level":..., "event":..., "user":...}
//
// Every line then says where and by whom: "panel" (the panel's name),
// "machine" (the designation of the machine, when known), "who" ("anna
// (level 5)", or "level 2" without a log-in), the reason and the second
// signature of the accept it belongs to, when it has them, and last its
// place in the chain (audit_chain.h): "seq" and "prev".
//
// The file is rotated by size (audit.jsonl 4 MiB, then audit.1.jsonl to
// audit.9.jsonl kept) and its folder confined to the folder above it, as
// the error server's log (errors::LogFile).
class AuditTrail {
 public:
  static constexpr errors::LogFile::Limits kLimits{std::uint64_t{4} << 20, 9};
  // The file and its folder are created on the first line.
  explicit AuditTrail(std::filesystem::path file, errors::LogFile::Limits limits = kLimits);
  static std::filesystem::path fileOf(const std::filesystem::path& panelFolder);
  static bool audited(const std::string& item);

  // Appends the line for a write of `item` from `before` to `after` when the
  // item is audited. `level` is the panel's access level at the time.
  void record(const std::string& item, const tarvo::Value& before, const tarvo::Value& after,
              const tarvo::Value& level);
  // A line of the panel's own: a log-in, a log-out, a failed try ("login",
  // "logout", "idle-logout", "login-failed", "login-locked").
  void recordEvent(const std::string& event, const std::string& user, const tarvo::Value& level);
  // The logged-in user: whoever is logged in answers for every change made
  // meanwhile, so every line names them. Empty: nobody.
  void setUser(std::string user) { user_ = std::move(user); }
  [[nodiscard]] const std::string& user() const { return user_; }
  // The panel's name (Runtime/panel.ini's Name, else the computer's) and the
  // machine shown, for lines that name no machine item.
  void setPanel(std::string name) { panel_ = std::move(name); }
  [[nodiscard]] const std::string& panel() const { return panel_; }
  void setMachine(std::string designation) { machine_ = std::move(designation); }
  // What an accept was given before it wrote: every line written while it
  // is set carries it ("reason", "secondUser", "secondLevel").
  struct Signoff {
    std::string reason;
    std::string secondUser;
    int secondLevel = 0;
  };
  void setSignoff(std::optional<Signoff> signoff) { signoff_ = std::move(signoff); }
  // Appends the outcome of a change flag the panel set ("taken over" or
  // "not taken over"): {"time":..., "level":..., "item":..., "takeover":...}
  void recordTakeover(const std::string& flagItem, const std::string& outcome, const tarvo::Value& level);
  // What the controller turned out to hold of a write it did not confirm
  // ("landed after the timeout" or "not landed"): {"time":..., "level":...,
  // "item":..., "readBack":..., "written":..., "held":...}
  void recordReadBack(const std::string& item, const std::string& outcome, const tarvo::Value& written,
                      const tarvo::Value& held, const tarvo::Value& level);
  // A saved limits edit of a row: {"time", "level", "row", "lower": [old,
  // new], "upper": [old, new], "rowLevel": [old, new], "user"}.
  struct Limits {
    double lower = 0, upper = 0;
    int level = 0;
  };
  void recordLimits(int row, const Limits& before, const Limits& after, const tarvo::Value& level);
  [[nodiscard]] const std::filesystem::path& file() const { return path_; }
  // Why the file cannot be written; empty while it can.
  [[nodiscard]] const std::string& fileError() const { return log_.failure(); }
  // Where the failure and the return to writing are said (standard error
  // unless set).
  void setNoticeSink(std::function<void(const std::string&)> sink) { log_.onNotice = std::move(sink); }
  // Every line as it is written, also when the file cannot take it (the
  // copy on the plant's server, when the panel has one).
  std::function<void(const std::string& line)> onLine;

 private:
  // Adds who, where and why, chains the line to the trail and writes it.
  void append(json::Json line, const tarvo::Value& level, const std::string& item = {});

  std::filesystem::path path_;
  errors::LogFile log_;
  std::string user_;
  std::string panel_;
  std::string machine_;
  std::optional<Signoff> signoff_;
  // The last line this trail made: what a line chains to while the file
  // cannot be read (the server's copy goes on).
  std::string last_;
};

}  // namespace panel::runtime
