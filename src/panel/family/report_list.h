// The operator's list of the reports of this run: what happened, in the panel
// language and by kind (a write to the machine failed, limits not saved, a
// file is missing, ...), one line per entry of the error server (a report
// and its repeats, with the count and the time of the latest; the reports
// that followed it in the same call under it). A failed write or save comes
// first, then the rest, each newest first. A tap on a line shows its details (procedure, number,
// description, as the engineer needs them); Acknowledge puts the warning
// sign away until the next report; Close closes the list. Touch-sized: every
// line and key at least kTouchPixels high. Used by the header's warning sign
// and by the runtime's information screen (there without the Close key).
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/errors/error_server.h"
#include "panel/runtime/builtin_texts.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace panel::runtime {
class Runtime;
}

namespace panel::family {

// What kind of fault a report tells of, as the operator names it.
enum class ReportKind : std::uint8_t {
  WriteFailed,       // a write of setpoints to the machine failed
  ReadFailed,        // setpoints or values could not be read from the machine
  LimitsNotSaved,    // a save of limits did not reach the preset database
  PresetsNotLoaded,  // the presets could not be loaded
  FileMissing,       // a file of the panel project is missing or unreadable
  ItemUnknown,       // the runtime does not know an item of the machine
  Other,             // anything else in the page
};

ReportKind kindOf(const errors::Report& r);
// The text key of a kind ("Meldung.Schreiben", ...).
const char* textKeyOf(ReportKind k);
// The kind's text in the panel language (built-in de, en, ar otherwise).
std::string kindText(const runtime::Runtime& rt, ReportKind k);

// One line of the list: a report and its repeats, the latest shown.
struct ReportLine {
  ReportKind kind = ReportKind::Other;
  std::string text;        // the operator text in the panel language
  std::string time;        // local time of the latest, "HH:mm:ss"
  std::string firstTime;   // local time of the first
  std::int64_t count = 0;  // how many reports the line stands for
  std::string procedure;   // details of the latest
  double number = 0;
  std::string description;
  bool acknowledged = false;  // all of its reports were acknowledged
  // What followed it in the same calls: number, description, count.
  struct FollowOn {
    double number = 0;
    std::string description;
    std::int64_t count = 0;
  };
  std::vector<FollowOn> followOns;
  std::int64_t followOnCount = 0;  // all of them, beyond the kinds kept too
};

// Where a kind sorts: a write or save that failed (0) before the rest (1).
int rankOf(ReportKind k);

// The lines for the server's entries, in the order of the list.
std::vector<ReportLine> groupReports(const runtime::Runtime& rt, const errors::ErrorServer& server);

class ReportList : public QWidget {
 public:
  static constexpr int kTouchPixels = 48;

  // `errors` may be null; a server destroyed before the list counts as none.
  ReportList(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent, bool withClose = true);
  ~ReportList() override;
  ReportList(const ReportList&) = delete;
  ReportList& operator=(const ReportList&) = delete;

  void setErrorServer(errors::ErrorServer* errors);
  // Reads the reports again. New reports are read together, at most every
  // kRefreshMs (a fault repeating every cycle does not rebuild the list for
  // each of its reports), or at once when the lines are asked for.
  void refresh();
  static constexpr int kRefreshMs = 250;

  // --- operator and tools ---------------------------------------------------
  [[nodiscard]] const std::vector<ReportLine>& lines();
  // A line's shown text: time, operator text, count; and the details when open.
  [[nodiscard]] std::string shownText(int line);
  // Opens or closes the details of a line (a tap on it).
  void toggleDetails(int line);
  [[nodiscard]] bool detailsOpen(int line) const;
  void acknowledge();
  // The Close key (hides the list and raises onClose).
  void close();
  [[nodiscard]] std::string title() const;
  [[nodiscard]] QPushButton* acknowledgeKey() const { return acknowledge_; }
  [[nodiscard]] QPushButton* closeKey() const { return close_; }
  [[nodiscard]] QListWidget* list() const { return list_; }

  std::function<void()> onClose;
  // Standing notices shown above the reports (a log that cannot be written).
  std::function<std::vector<std::string>()> notices;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  [[nodiscard]] errors::ErrorServer* server() const;
  void retranslate();
  void fill();
  void reportsArrived();
  [[nodiscard]] std::string textOfLine(int line) const;

  runtime::Runtime& rt_;
  errors::ErrorServer* errors_ = nullptr;
  std::weak_ptr<const void> errorsAlive_;
  int listener_ = 0;
  std::vector<ReportLine> lines_;
  bool stale_ = false;  // reports arrived since lines_ were made
  QTimer pending_;
  std::vector<std::string> open_;  // the lines with details open, by text and procedure
  QLabel* title_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* notices_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* acknowledge_ = nullptr;
  QPushButton* close_ = nullptr;
};

// The report list's texts, where the project has none.
const runtime::BuiltinTexts& reportListTexts();

}  // namespace panel::family
