// RowMarks: the setpoint rows that no longer show the machine's value.
//
// The control reads rows 1 to 16 and the input rows of the second column
// from the machine only at the display start and on a discard; in between a
// row goes on showing what was read, whatever the machine's own program or
// another panel set since. The panel compares every such row with the
// machine's array each time the link or the simulation delivers it, and
// marks on the field (a corner at its trailing edge):
//
// - Differs: the machine holds another value than the row shows, and the
//   operator has not changed the row. An accept leaves the machine's value
//   as it is; discard (key 11) loads it.
// - Conflict: the operator changed the row, and the machine's value changed
//   since the row was shown. An accept writes the operator's value over it.
//
// A tap on a marked row says which value the machine holds and since when,
// before the tap goes on to the control. A discard loads the rows again:
// with a change pending the control's own; at rest the host's key 11 asks
// reloadMarked() before it counts as the exit key.
//
// Which rows the operator changed the panel sees on the fields themselves:
// the dark green of an operator entry, which the control keeps until its
// next read or write of the setpoints ends at rest.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTime>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/variables.h"
#include "tarvo/platform/value.h"

class QWidget;

namespace panel::runtime {
class InputField;
class Runtime;
}  // namespace panel::runtime

namespace panel::host {

class MarkCorner;
class PanelContainer;

enum class RowMark : std::uint8_t { None, Differs, Conflict };

// Two values of a row alike as the operator reads them: numbers by value (a
// 32-bit float as the float it is), anything else exactly.
bool sameRowValue(const tarvo::Value& a, const tarvo::Value& b);

class RowMarks : public QObject {
 public:
  struct Hooks {
    // The machine array item row r shows an element of; empty for a row
    // that is not compared (not in use, or an output row, which the control
    // refreshes on every cycle).
    std::function<std::string(int row)> source;
    // Shows a message to the operator (the panel's message box).
    std::function<void(const std::string&)> tell;
    // Reads the rows from the machine again (the control's WerteLesen).
    std::function<void()> reload;
    // A row's mark came or went (key 11 at rest loads marked rows: the
    // footer shows it served or not).
    std::function<void()> changed;
  };

  RowMarks(runtime::Runtime& rt, PanelContainer& container, Hooks hooks);
  ~RowMarks() override;
  RowMarks(const RowMarks&) = delete;
  RowMarks& operator=(const RowMarks&) = delete;

  // After the control's Initialize named the machine and connected its
  // handlers: follows the machine's arrays and the rows, takes the taps on
  // the rows, and compares once.
  void start();
  // Compares every row now.
  void refresh();
  // At rest: when a row is marked and no row holds an entry of the
  // operator (which a read would drop), reads the rows again; true when it
  // did.
  bool reloadMarked();

  [[nodiscard]] RowMark mark(int row) const;
  // Some row is marked.
  [[nodiscard]] bool anyMarked() const;
  // The machine's element of row r as last compared (Empty when unknown).
  [[nodiscard]] tarvo::Value machineValue(int row) const;
  // When the panel saw the machine's element take that value.
  [[nodiscard]] QTime since(int row) const;
  // What a tap on row r says; empty for a row without a mark.
  [[nodiscard]] std::string explanation(int row) const;

  // The panel's time of day (tests set it).
  std::function<QTime()> clock = [] { return QTime::currentTime(); };

 private:
  struct Row {
    std::string source;
    int element = 0;
    // What the row showed while the operator had not changed it.
    tarvo::Value shownUnchanged;
    tarvo::Value machine;
    QTime since;
    RowMark mark = RowMark::None;
    RowMark shown = RowMark::None;  // the mark last shown
    QPointer<MarkCorner> corner;
  };
  [[nodiscard]] static std::size_t slot(int row);
  [[nodiscard]] runtime::InputField* field(int row) const;
  // Row r against its element of `array`, the machine's item as read now.
  void compare(int row, Row& r, const tarvo::Value& array);
  void show(int row, Row& r);
  void tapped(int row);

  runtime::Runtime& rt_;
  PanelContainer& container_;
  Hooks hooks_;
  std::array<Row, 28> rows_{};
  std::vector<runtime::ItemStore::SubscriptionId> subscriptions_;
};

// The texts of the row marks' explanations, where the project has none.
const runtime::BuiltinTexts& rowMarkTexts();

}  // namespace panel::host
