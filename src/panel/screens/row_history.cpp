/*
 * Watches the setpoint rows for a long press and then lays a page with the row's last changes over
 * the panel. attach installs the event filter, a press starts the single-shot timer, and release
 * or leaving the row stops it; if it fires first, show asks changesOf for the entries and builds
 * the page. changesOf reads the audit files backwards, from the newest line to older ones,
 * carrying the controller's outcome from a newer line to the older write it belongs to. A pressed
 * row of 0 means that nothing is held.
 */
#include "panel/screens/row_history.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "panel/host/panel_host.h"
#include "panel/json/json.h"
#include "panel/runtime/runtime.h"
#include "panel/screens/touch.h"
#include "tarvo/platform/beneath.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/items.h"

namespace panel::screens {

const runtime::BuiltinTexts& rowHistoryTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"History.Title", "Letzte Änderungen – Zeile %1", "Last changes – row %1", "آخر التغييرات – الصف %1"},
      {"History.None", "Keine Änderung dieser Zeile im Protokoll.",
       "No change of this row in the audit trail.", "لا يوجد تغيير لهذا الصف في السجل."},
      {"History.Close", "Schließen", "Close", "إغلاق"},
      {"History.Limits", "Grenzen", "Limits", "الحدود"},
      {"History.Level", "Stufe", "level", "المستوى"},
  };
  return texts;
}

namespace {

// Strings appear without their JSON quotes, other values as JSON text; a missing or null value
// becomes a dash.
std::string shown(const json::Json* v) {
  if (v == nullptr || v->is_null()) return "–";
  if (v->is_string()) return v->get<std::string>();
  return json::write(*v);
}

std::string localTime(const std::string& iso) {
  const QDateTime t = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODateWithMs);
  // A time that cannot be parsed is shown as it was written.
  if (!t.isValid()) return iso;
  return t.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm:ss")).toStdString();
}

// A member of another type counts as missing, so callers need to test for an empty string alone.
std::string textOf(const json::Json& line, const char* key) {
  const json::Json* v = json::member(line, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

RowHistory::RowHistory(host::PanelHost& host) : host_(host) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (pressed_ != 0) show(pressed_);
    pressed_ = 0;
  });
}

RowHistory::~RowHistory() {
  // The page may have deleted its widgets already; the guarded pointers are null then.
  for (const QPointer<QWidget>& w : watched_) {
    if (!w.isNull()) w->removeEventFilter(this);
  }
  close();
}

std::string RowHistory::text(const char* key) const {
  return host_.runtime().languages().textOr(key, rowHistoryTexts());
}

void RowHistory::attach() {
  for (const int r : tarvo::kZeilen) {
    QWidget* w = host_.componentWidget(tarvo::kinder::Sollwert, r);
    if (w == nullptr) continue;
    // A widget that is still watched is skipped, so attaching repeatedly adds no second entry for
    // it.
    if (std::find(watched_.begin(), watched_.end(), w) != watched_.end()) continue;
    w->setProperty("tarvoRow", r);
    w->installEventFilter(this);
    watched_.emplace_back(w);
  }
  std::erase_if(watched_, [](const QPointer<QWidget>& w) { return w.isNull(); });
}

bool RowHistory::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // The row number comes from the property attach has set on the widget.
      pressed_ = watched->property("tarvoRow").toInt();
      timer_.start(longPress_);
      break;
    case QEvent::MouseButtonRelease:
    // Sliding off the row cancels the long press just as letting go does.
    case QEvent::Leave:
      timer_.stop();
      pressed_ = 0;
      break;
    default: break;
  }
  // The row's own handling goes on.
  return false;
}

std::vector<RowHistory::Change> RowHistory::changesOf(int row) {
  std::vector<Change> out;
  const tarvo::ITarvo* c = host_.control();
  if (c == nullptr || !tarvo::istZeile(row)) return out;
  const tarvo::platform::ControlView& m = c->view();
  const std::string& machine = m.MaschinenBez;
  // The array and element an entry into the row writes.
  std::string item;
  int element = -1;
  if (row <= 16) {
    item = tarvo::namen::dreh(machine);
    // Rows count from 1 and array elements from 0: row 5 is element 4 here, and row 23 is element
    // 2 of the second array below. A higher row that is not an entry row keeps the empty item and
    // element -1.
    element = row - 1;
  } else if (m.EinAusgang(row) == tarvo::kEingabeZeile) {
    item = tarvo::namen::drehZs(machine);
    element = row - 21;
  }
  tarvo::platform::Opened dir =
      tarvo::platform::openFolderBeneath(host_.runtime().panelFolder(), "Log", false);
  if (!dir) return out;
  // What the controller made of the writes of this machine, newest first:
  // the nearest outcome newer than a write is that write's.
  std::string outcome;
  bool flagSeen = false;
  const std::string flag = tarvo::namen::drehAender(machine);
  // Index 0 is the current file, 1 is audit.1.jsonl and so on. A missing number is skipped, while
  // any other failure to open or read ends the search with the changes found so far.
  for (int i = 0; i <= 99 && out.size() < kShown; ++i) {
    const std::string name = i == 0 ? "audit.jsonl" : "audit." + std::to_string(i) + ".jsonl";
    tarvo::platform::Opened f = tarvo::platform::openIn(dir.file.get(), name, tarvo::platform::Access::Read);
    if (!f) {
      if (f.missing()) continue;
      break;
    }
    std::string kept;
    std::string error;
    if (!tarvo::platform::readWhole(f.file.get(), std::size_t{64} << 20, kept, error)) break;
    // The views point into kept, which must stay unchanged while the lines are walked.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < kept.size();) {
      std::size_t end = kept.find('\n', start);
      if (end == std::string::npos) end = kept.size();
      if (end > start) lines.push_back(std::string_view(kept).substr(start, end - start));
      start = end + 1;
    }
    // Backwards through the file, so that an outcome is met before the older writes it refers to.
    for (auto l = lines.rbegin(); l != lines.rend() && out.size() < kShown; ++l) {
      const auto j = json::parse(*l);
      // A line that is not a JSON object, such as one cut short, is passed over without ending the
      // search.
      if (!j || !j->is_object()) continue;
      const std::string lineMachine = textOf(*j, "machine");
      // Lines that name no machine are accepted for the machine shown.
      if (!lineMachine.empty() && lineMachine != machine) continue;
      if (const std::string o = textOf(*j, "takeover"); !o.empty()) {
        // Replaces the outcome remembered so far and starts the count of flag lines afresh.
        outcome = o;
        flagSeen = false;
        continue;
      }
      if (const std::string o = textOf(*j, "readBack"); !o.empty()) {
        outcome = o;
        flagSeen = false;
        continue;
      }
      // An accept writes its arrays, then the change flag: an outcome
      // belongs to the arrays before the first flag line older than it.
      if (textOf(*j, "item") == flag) {
        // Read from the newest, the lines takeover, flag, array, flag, array give the first array
        // the takeover's outcome; the second flag clears it, so the older array gets none.
        if (flagSeen) outcome.clear();
        flagSeen = true;
        continue;
      }
      Change ch;
      bool mine = false;
      if (const json::Json* changes = json::member(*j, "changes");
          changes != nullptr && changes->is_array() && textOf(*j, "item") == item) {
        for (const json::Json& e : *changes) {
          const json::Json* index = json::member(e, "index");
          // One line can list several elements of the array; those of other rows are ignored.
          if (index == nullptr || !index->is_number() || index->get<double>() != element) continue;
          ch.change = shown(json::member(e, "old")) + " → " + shown(json::member(e, "new"));
          mine = true;
        }
      } else if (const json::Json* r = json::member(*j, "row");
                 r != nullptr && r->is_number() && r->get<double>() == row) {
        // Each limit member holds the old value at 0 and the new one at 1; anything but an array
        // of two shows a dash.
        const auto pair = [&](const char* key, std::size_t k) {
          const json::Json* p = json::member(*j, key);
          return p != nullptr && p->is_array() && p->size() == 2 ? shown(&p->at(k)) : std::string("–");
        };
        const auto side = [&](std::size_t k) {
          return pair("lower", k) + " … " + pair("upper", k) + " · " + text("History.Level") + " " +
                 pair("rowLevel", k);
        };
        // With lower [10,20], upper [90,80] and rowLevel [1,2], the English text reads "Limits 10
        // … 90 · level 1 → 20 … 80 · level 2".
        ch.change = text("History.Limits") + " " + side(0) + " → " + side(1);
        mine = true;
      }
      if (!j->contains("item") && !j->contains("row")) continue;  // an event of the panel
      if (mine) {
        ch.time = localTime(textOf(*j, "time"));
        ch.who = textOf(*j, "who");
        if (ch.who.empty()) ch.who = textOf(*j, "user");
        // A change of limits, recognised by its row member, carries no controller outcome.
        if (!j->contains("row")) ch.outcome = outcome;
        out.push_back(std::move(ch));
      }
    }
  }
  return out;
}

void RowHistory::show(int row) {
  // At most one history page exists; the former goes even when there is no panel to show a new one
  // on.
  close();
  QWidget* panel = host_.panel();
  if (panel == nullptr) return;
  // As a child of the panel, the page is deleted with it, and the guarded pointer then becomes
  // null.
  auto* s = new QWidget(panel);
  paintWhite(*s);
  auto* layout = new QVBoxLayout(s);
  layout->setContentsMargins(kTouchMargin, kTouchMargin, kTouchMargin, kTouchMargin);
  layout->setSpacing(kTouchGap);
  auto* title = new QLabel(s);
  setTitleFont(*title);
  std::string t = text("History.Title");
  if (const auto p = t.find("%1"); p != std::string::npos) t.replace(p, 2, std::to_string(row));
  title->setText(QString::fromStdString(t));
  layout->addWidget(title);
  const std::vector<Change> changes = changesOf(row);
  if (changes.empty()) {
    auto* none = new QLabel(QString::fromStdString(text("History.None")), s);
    setTextFont(*none);
    layout->addWidget(none);
  }
  for (const Change& c : changes) {
    std::string line = c.time + "   " + c.who + "   " + c.change;
    if (!c.outcome.empty()) line += "   (" + c.outcome + ")";
    auto* l = new QLabel(QString::fromStdString(line), s);
    l->setObjectName("change");
    l->setMinimumHeight(kTouchKeyHeight);
    setTextFont(*l);
    layout->addWidget(l);
  }
  layout->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  QPushButton* closeKey = touchKey(s);
  closeKey->setObjectName("close");
  closeKey->setMinimumWidth(160);
  closeKey->setText(QString::fromStdString(text("History.Close")));
  connect(closeKey, &QPushButton::clicked, this, [this] { close(); });
  bottom->addWidget(closeKey);
  layout->addLayout(bottom);
  s->setLayoutDirection(host_.runtime().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // The size is taken once, when the page opens.
  s->setGeometry(panel->rect());
  s->show();
  s->raise();
  screen_ = s;
}

void RowHistory::close() {
  if (screen_.isNull()) return;
  QWidget* s = screen_;
  // Forgotten first, so a second call returns at once.
  screen_ = nullptr;
  s->hide();
  // The close key calls this from its own click, so the page holding that key must outlive the
  // handler; hiding it takes it off the panel meanwhile.
  s->deleteLater();
}

}  // namespace panel::screens
