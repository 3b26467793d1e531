// A row's history on the panel: a long press on a setpoint row shows its
// last changes from the audit trail (time, who, old → new, what the
// controller made of it), newest first, over the page in the panel
// language, with a key to close it. The row's tap goes on as before: the
// history is read-only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "panel/runtime/builtin_texts.h"

class QWidget;

namespace panel::host {
class PanelHost;
}

namespace panel::screens {

class RowHistory : public QObject {
 public:
  explicit RowHistory(host::PanelHost& host);
  ~RowHistory() override;
  RowHistory(const RowHistory&) = delete;
  RowHistory& operator=(const RowHistory&) = delete;

  // Watches the rows of the page (call after every start of the page).
  void attach();

  // A press held this long shows the history.
  static constexpr std::chrono::milliseconds kLongPress{800};
  // The changes shown at most.
  static constexpr std::size_t kShown = 10;
  void setLongPress(std::chrono::milliseconds d) { longPress_ = d; }

  // One change of a row, as shown.
  struct Change {
    std::string time;     // local time, "22.12. 16:10:00"
    std::string who;      // "anna (level 5)"
    std::string change;   // "200 → 250", or the limits before and after
    std::string outcome;  // "taken over", what the read-back found; empty when nothing was said
  };
  // The last changes of `row` of the machine shown, newest first, from the
  // kept files of the audit trail.
  [[nodiscard]] std::vector<Change> changesOf(int row);

  void show(int row);
  [[nodiscard]] QWidget* screen() const { return screen_; }
  void close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] std::string text(const char* key) const;

  host::PanelHost& host_;
  std::chrono::milliseconds longPress_ = kLongPress;
  QTimer timer_;
  int pressed_ = 0;
  std::vector<QPointer<QWidget>> watched_;
  QPointer<QWidget> screen_;
};

// The row history's texts, where the project has none.
const runtime::BuiltinTexts& rowHistoryTexts();

}  // namespace panel::screens
