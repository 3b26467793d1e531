/*
 * Compares the setpoint shown in each row's field with the value the machine holds for that row,
 * and marks the fields where the two differ. Starting subscribes to the store items behind the
 * rows; a change of one of them runs a refresh, which reads the machine arrays, decides each row's
 * mark and updates the corner drawn on the field. A tap on a field refreshes too, then passes on a
 * sentence explaining the mark, if there is one. The row records carry the state between
 * refreshes: the machine's last value, when it was first seen, and what the field showed before
 * the operator changed it.
 */
#include "panel/host/row_marks.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>

#include "panel/host/container.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/items.h"

namespace panel::host {

// The panel's own texts of the marks, where the project has none. %1 the
// row's label, %2 the machine's value, %3 since when, %4 what the operator
// entered.
const runtime::BuiltinTexts& rowMarkTexts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Panel.Zeile", "Zeile %1", "Row %1", "الصف %1"},
      {"Panel.MaschineHaelt", "%1: die Maschine hält %2 seit %3. Verwerfen (Taste 11) lädt den Wert.",
       "%1: the machine holds %2 since %3. Discard (key 11) loads it.",
       "%1: الآلة تحمل %2 منذ %3. الإلغاء (المفتاح 11) يحمّل القيمة."},
      {"Panel.MaschineHaeltGeaendert",
       "%1: die Maschine hält %2 seit %3; eingegeben ist %4. Übernehmen (Taste 10) schreibt Ihren Wert "
       "darüber, Verwerfen (Taste 11) lädt den der Maschine.",
       "%1: the machine holds %2 since %3; you entered %4. Accept (key 10) writes yours over it, discard "
       "(key 11) loads the machine's.",
       "%1: الآلة تحمل %2 منذ %3، وأدخلت %4. القبول (المفتاح 10) يكتب قيمتك فوقها، والإلغاء (المفتاح 11) "
       "يحمّل قيمة الآلة."},
  };
  return texts;
}

namespace {

// `text` with %1 to %9 replaced by `args` in one pass: what an argument
// holds is never replaced again.
std::string filled(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      // A placeholder without an argument falls through and is copied as it stands: with three
      // arguments, %4 stays "%4".
      if (n < args.size()) {
        out += args[n];
        // Steps over the digit; the loop's own increment steps over the percent sign.
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// The mark on a field: a corner at its trailing top edge, away from the
// amber corner of a value that is not current and from the value itself.
class MarkCorner : public QWidget {
 public:
  // The corner is a child of the field, so it moves and is deleted with it. Mouse events pass
  // through it, otherwise a tap on the corner would not reach the field's own handler.
  explicit MarkCorner(QWidget* field) : QWidget(field) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    field->installEventFilter(this);
    place();
  }
  void setMark(RowMark m) {
    if (mark_ == m) return;
    mark_ = m;
    setVisible(m != RowMark::None);
    update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parent() && e->type() == QEvent::Resize) place();
    // The event is only observed; returning true would keep the resize from the field itself.
    return false;
  }
  void paintEvent(QPaintEvent* /*e*/) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Violet: the machine holds another value; red: and the operator's
    // entry would be written over it.
    p.setBrush(mark_ == RowMark::Conflict ? QColor(0xC6, 0x28, 0x28) : QColor(0x7B, 0x1F, 0xA2));
    const QRect r = rect();
    // QRect's right and bottom lie one pixel inside the edge, hence the added ones: a 15 pixel
    // square gives (0,0), (15,0), (15,15), a triangle filling the upper right half.
    const std::array<QPoint, 3> tip = {r.topLeft(), r.topRight() + QPoint(1, 0),
                                       r.bottomRight() + QPoint(1, 1)};
    p.drawPolygon(tip.data(), static_cast<int>(tip.size()));
  }

 private:
  void place() {
    const QWidget* f = parentWidget();
    // Half the field's height, but at least 8 pixels: a field 100 wide and 30 high gets a 15 pixel
    // corner at x = 85, one 12 high still gets 8.
    const int s = std::max(8, f->height() / 2);
    setGeometry(f->width() - s, 0, s, s);
  }
  RowMark mark_ = RowMark::None;
};

namespace {

bool changedByOperator(const runtime::InputField& f) {
  // The text colour is the sole sign of an operator's entry here, so code that recolours a field
  // also changes which mark it gets and whether a reload is allowed.
  return f.foreColor() == runtime::kOperatorGreen;
}

}  // namespace

bool sameRowValue(const tarvo::Value& a, const tarvo::Value& b) {
  if (a.isNumber() && b.isNumber()) {
    using T = tarvo::Value::Typ;
    // A Single widened to Double is not the Double of the same decimal: 0.1 would differ from 0.1.
    // If either side is a Single, both are compared at that precision.
    if (a.typ() == T::Single || b.typ() == T::Single) {
      return static_cast<float>(tarvo::CDbl(a)) == static_cast<float>(tarvo::CDbl(b));
    }
    return tarvo::CDbl(a) == tarvo::CDbl(b);
  }
  return a == b;
}

RowMarks::RowMarks(runtime::Runtime& rt, PanelContainer& container, Hooks hooks)
    : rt_(rt), container_(container), hooks_(std::move(hooks)) {}

RowMarks::~RowMarks() {
  // The callbacks hold this object, so they must be gone before it is.
  for (const auto id : subscriptions_) rt_.store().unsubscribe(id);
  for (Row& r : rows_) delete r.corner.data();
}

std::size_t RowMarks::slot(int row) {
  return static_cast<std::size_t>(row - 1);
}

runtime::InputField* RowMarks::field(int row) const {
  return container_.setpointField(row);
}

// Each call wraps the mouse handlers and subscribes anew, so it belongs once in an object's life,
// when the fields exist.
void RowMarks::start() {
  std::vector<std::string> followed;
  const auto follow = [&](const std::string& item) {
    // Rows may share one machine array; one subscription per item keeps a change from running the
    // refresh once per row.
    if (item.empty() || std::find(followed.begin(), followed.end(), item) != followed.end()) return;
    followed.push_back(item);
    subscriptions_.push_back(rt_.store().subscribe(item, this, [this] { refresh(); }));
  };
  for (const int row : tarvo::kZeilen) {
    Row& r = rows_[slot(row)];
    r.source = hooks_.source ? hooks_.source(row) : std::string();
    // Index into the row's source array: rows 1 to 16 use 0 to 15, and row 21 starts again at 0.
    r.element = row <= 16 ? row - 1 : row - 21;
    runtime::InputField* f = field(row);
    if (f == nullptr) continue;
    // The tap says what the mark means, then goes on to the control.
    f->onMouseDown = [this, row, down = f->onMouseDown](std::int16_t b, std::int16_t s, float x, float y) {
      tapped(row);
      if (down) down(b, s, x, y);
    };
    if (r.source.empty()) continue;
    follow(r.source);
    follow(f->boundItem());
  }
  refresh();
}

void RowMarks::refresh() {
  // Each machine array once: a read that fails leaves no array (a machine
  // item that cannot be read is the link's "not current" mark, not ours).
  std::map<std::string, tarvo::Value> arrays;
  for (const Row& r : rows_) {
    if (r.source.empty() || arrays.contains(r.source)) continue;
    try {
      arrays[r.source] = rt_.store().read(r.source);
    } catch (const tarvo::Failure&) {
      arrays[r.source] = tarvo::Value();
    }
  }
  for (const int row : tarvo::kZeilen) {
    Row& r = rows_[slot(row)];
    compare(row, r, r.source.empty() ? tarvo::Value() : arrays[r.source]);
    show(row, r);
  }
}

void RowMarks::compare(int row, Row& r, const tarvo::Value& array) {
  r.mark = RowMark::None;
  runtime::InputField* f = field(row);
  if (r.source.empty() || f == nullptr) return;
  // A negative index becomes huge in the cast, so this one test rejects both ends. The returns up
  // to here leave the row unmarked but keep its earlier machine value and time.
  if (!array.isArray() || static_cast<std::size_t>(r.element) >= array.array().size()) return;
  const tarvo::Value& machine = array.array()[static_cast<std::size_t>(r.element)];
  tarvo::Value shown;
  try {
    shown = f->value();
  } catch (const tarvo::Failure&) {
    return;
  }
  // The time at which a refresh first saw this value; it restarts only when the value changes, not
  // with every refresh.
  if (r.since.isNull() || !sameRowValue(r.machine, machine)) r.since = clock();
  r.machine = machine;
  const bool changed = changedByOperator(*f);
  // The baseline for a conflict, frozen once the operator edits. Field showed 5, operator enters
  // 7: while the machine holds 5 there is no mark; when it goes to 6, the row is in conflict.
  if (!changed) r.shownUnchanged = shown;
  // A row that shows nothing (before the display start read it) says nothing.
  if (!f->visible() || shown.isEmpty() || shown.isNull() || shown.isArray()) return;
  if (sameRowValue(machine, shown)) return;
  if (!changed) {
    r.mark = RowMark::Differs;
  } else if (!r.shownUnchanged.isEmpty() && !sameRowValue(machine, r.shownUnchanged)) {
    r.mark = RowMark::Conflict;
  }
}

void RowMarks::show(int row, Row& r) {
  if (r.mark != r.shown) {
    r.shown = r.mark;
    // Runs in the middle of a refresh: later rows still carry their previous mark, and the hook is
    // called again for each that changes.
    if (hooks_.changed) hooks_.changed();
  }
  if (r.corner.isNull()) {
    if (r.mark == RowMark::None) return;
    runtime::InputField* f = field(row);
    if (f == nullptr) return;
    r.corner = new MarkCorner(f);
  }
  r.corner->setMark(r.mark);
}

bool RowMarks::anyMarked() const {
  return std::ranges::any_of(rows_, [](const Row& r) { return r.mark != RowMark::None; });
}

RowMark RowMarks::mark(int row) const {
  // The check comes first because row 0 would wrap to a huge index.
  return tarvo::istZeile(row) ? rows_[slot(row)].mark : RowMark::None;
}

tarvo::Value RowMarks::machineValue(int row) const {
  return tarvo::istZeile(row) ? rows_[slot(row)].machine : tarvo::Value();
}

QTime RowMarks::since(int row) const {
  return tarvo::istZeile(row) ? rows_[slot(row)].since : QTime();
}

std::string RowMarks::explanation(int row) const {
  if (mark(row) == RowMark::None) return {};
  const Row& r = rows_[slot(row)];
  const runtime::Languages& lang = rt_.languages();
  std::string label;
  if (const runtime::TextFieldWidget* t = container_.textField(tarvo::kinder::Beschriftung, row))
    label = t->text();
  if (label.empty()) label = filled(lang.textOr("Panel.Zeile", rowMarkTexts()), {std::to_string(row)});
  const std::string machine = tarvo::CStr(r.machine);
  const std::string at = r.since.toString(QStringLiteral("HH:mm:ss")).toStdString();
  if (r.mark == RowMark::Differs)
    return filled(lang.textOr("Panel.MaschineHaelt", rowMarkTexts()), {label, machine, at});
  const runtime::InputField* f = field(row);
  return filled(lang.textOr("Panel.MaschineHaeltGeaendert", rowMarkTexts()),
                {label, machine, at, f != nullptr ? f->displayText() : std::string()});
}

void RowMarks::tapped(int row) {
  // The values may have moved since the last notification; the sentence must fit what is there
  // now.
  refresh();
  const std::string text = explanation(row);
  if (!text.empty() && hooks_.tell) hooks_.tell(text);
}

bool RowMarks::reloadMarked() {
  refresh();
  bool marked = false;
  for (const int row : tarvo::kZeilen) {
    // An entry of the operator that the read would drop: no reload.
    const runtime::InputField* f = field(row);
    // One such entry in a row with a source blocks the reload for all rows, even if that row has
    // no mark.
    if (f != nullptr && !rows_[slot(row)].source.empty() && changedByOperator(*f)) return false;
    marked = marked || mark(row) != RowMark::None;
  }
  if (!marked || !hooks_.reload) return false;
  hooks_.reload();
  // Compares against the values just loaded, so that settled marks go at once.
  refresh();
  return true;
}

}  // namespace panel::host
