/*
 * Turns the error server's entries into lines an operator can read and shows them in a touch list
 * with details, notices and an acknowledge key. groupReports classifies each entry through kindOf,
 * puts its text in the panel language and sorts by urgency. A new report merely sets stale_ and
 * starts the timer; refresh() then reads the server into lines_, and fill() rebuilds the list from
 * lines_ and open_. The server may be absent or gone before the list, so it is reached through
 * server(), which gives null in that case.
 */
#include "panel/family/report_list.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <ranges>

#include "panel/runtime/runtime.h"
#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/value.h"

namespace panel::family {

namespace {

constexpr const char* kTextTitle = "Meldungen.Titel";
constexpr const char* kTextAcknowledge = "Meldungen.Quittieren";
constexpr const char* kTextClose = "Meldungen.Schliessen";
constexpr const char* kTextNone = "Meldungen.Keine";
constexpr const char* kTextDetails = "Meldungen.Details";
constexpr const char* kTextRepeated = "Meldungen.Wiederholt";
constexpr const char* kTextFollowOns = "Meldungen.Folgemeldungen";
constexpr const char* kTextFollowOn = "Meldungen.Folgemeldung";

}  // namespace

const runtime::BuiltinTexts& reportListTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Meldung.Schreiben", "Sollwerte nicht an die Maschine geschrieben",
       "Setpoints not written to the machine", "لم تُكتب القيم المطلوبة إلى الآلة"},
      {"Meldung.Lesen", "Werte nicht von der Maschine gelesen", "Values not read from the machine",
       "لم تُقرأ القيم من الآلة"},
      {"Meldung.GrenzenNichtGespeichert", "Grenzen nicht gespeichert", "Limits not saved", "لم تُحفظ الحدود"},
      {"Meldung.VorgabenNichtGeladen", "Vorgaben nicht geladen", "Presets not loaded",
       "لم تُحمّل الإعدادات المسبقة"},
      {"Meldung.DateiFehlt", "Eine Datei des Projekts fehlt", "A file of the project is missing",
       "ملف من المشروع مفقود"},
      {"Meldung.ItemUnbekannt", "Eine Variable der Maschine ist unbekannt",
       "An item of the machine is unknown", "متغير من الآلة غير معروف"},
      {"Meldung.Anderes", "Störung im Bild", "Fault in the page", "خلل في الصفحة"},
      {kTextTitle, "Meldungen", "Reports", "التقارير"},
      {kTextAcknowledge, "Quittieren", "Acknowledge", "إقرار"},
      {kTextClose, "Schließen", "Close", "إغلاق"},
      {kTextNone, "Keine Meldungen", "No reports", "لا توجد تقارير"},
      {kTextDetails, "Ablauf %1 · Nummer %2 · %3", "Procedure %1 · number %2 · %3",
       "الإجراء %1 · الرقم %2 · %3"},
      {kTextRepeated, "%1× · zuletzt %2", "%1× · last %2", "%1× · آخر مرة %2"},
      {kTextFollowOns, "%1 Folgemeldungen im selben Ablauf", "%1 follow-on reports in the same procedure",
       "%1 تقارير تابعة في الإجراء نفسه"},
      {kTextFollowOn, "1 Folgemeldung im selben Ablauf", "1 follow-on report in the same procedure",
       "تقرير تابع واحد في الإجراء نفسه"},
  };
  return texts;
}

namespace {

std::string textOf(const runtime::Runtime& rt, const char* key) {
  return rt.languages().textOr(key, reportListTexts());
}

void replace(std::string& s, std::string_view mark, const std::string& with) {
  if (const auto at = s.find(mark); at != std::string::npos) s.replace(at, mark.size(), with);
}

// "2026-12-22T16:10:00.123Z" as the panel's local time "16:10:00".
std::string localTime(const std::string& iso) {
  // An ISO time ending in Z is read as UTC and shifted to local time; a text that does not parse
  // is returned unchanged, so the line still shows something.
  QDateTime t = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODateWithMs);
  if (!t.isValid()) return iso;
  return t.toLocalTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// The description without the panel folder in front of the names it holds:
// the engineer knows the project, the full path only fills the line.
std::string shortened(const runtime::Runtime& rt, std::string d) {
  const std::string folder = rt.panelFolder().string();
  // Without this an empty folder would make the prefixes "/" and "": the first strips every slash,
  // and the second is found at each position, so the loop would not end.
  if (folder.empty()) return d;
  // The prefix with the slash goes first, so "/p/panel/a.csv" with the folder /p/panel becomes
  // "a.csv" and not "/a.csv"; the second pass takes the bare folder name.
  for (const std::string& prefix : {folder + "/", folder}) {
    for (auto at = d.find(prefix); at != std::string::npos; at = d.find(prefix, at))
      d.erase(at, prefix.size());
  }
  return d;
}

void setPixelFont(QWidget& w, int pixels, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  w.setFont(f);
}

}  // namespace

// The first matching test wins, so their order is the rule. An unknown item gives WriteFailed in
// WerteSchreiben but ItemUnknown in WerteLesen; a missing file gives PresetsNotLoaded in
// INI_Datenbank_Einlesen and FileMissing in WerteLesen.
ReportKind kindOf(const errors::Report& r) {
  const std::string proc = errors::procedureOf(r.message);
  const auto n = static_cast<std::int32_t>(r.number);
  if (proc == "IniSchreiben" || proc == "INI_Datenbank_Schreiben" || proc == "IniEingabe_EingabeFertig") {
    return ReportKind::LimitsNotSaved;
  }
  // What failed for the operator comes before why: an unknown item in a
  // write is a write that failed.
  if (proc == "WerteSchreiben") return ReportKind::WriteFailed;
  if (n == tarvo::fehler::UnbekanntesItem) return ReportKind::ItemUnknown;
  if (proc == "INI_Datenbank_Einlesen") return ReportKind::PresetsNotLoaded;
  if (n == tarvo::fehler::DateiFehlt || n == tarvo::fehler::PfadFehlt || n == tarvo::fehler::DateiName ||
      n == tarvo::fehler::DatenbankDateiFehlt || proc == "HoleDateiNamen" || proc == "OpenIni") {
    return ReportKind::FileMissing;
  }
  if (proc == "WerteLesen" || proc == "WerteZykLesen" || proc.ends_with("_Change"))
    return ReportKind::ReadFailed;
  return ReportKind::Other;
}

const char* textKeyOf(ReportKind k) {
  switch (k) {
    case ReportKind::WriteFailed: return "Meldung.Schreiben";
    case ReportKind::ReadFailed: return "Meldung.Lesen";
    case ReportKind::LimitsNotSaved: return "Meldung.GrenzenNichtGespeichert";
    case ReportKind::PresetsNotLoaded: return "Meldung.VorgabenNichtGeladen";
    case ReportKind::FileMissing: return "Meldung.DateiFehlt";
    case ReportKind::ItemUnknown: return "Meldung.ItemUnbekannt";
    case ReportKind::Other: break;
  }
  return "Meldung.Anderes";
}

std::string kindText(const runtime::Runtime& rt, ReportKind k) {
  return textOf(rt, textKeyOf(k));
}

// 0 sorts ahead of 1: values or limits that were not stored come before reports of any other kind.
int rankOf(ReportKind k) {
  return k == ReportKind::WriteFailed || k == ReportKind::LimitsNotSaved ? 0 : 1;
}

std::vector<ReportLine> groupReports(const runtime::Runtime& rt, const errors::ErrorServer& server) {
  // The entry pointer travels beside its line because the sort needs latest. It points into the
  // server's entries and is dropped before the function returns.
  std::vector<std::pair<const errors::ReportEntry*, ReportLine>> lines;
  lines.reserve(server.entries().size());
  for (const errors::ReportEntry& e : server.entries()) {
    const errors::Report& r = e.report;
    const ReportKind k = kindOf(r);
    // Values go in by position, so their order must match the fields of ReportLine. A line counts
    // as acknowledged when latest is not above the server's count: with a count of 6, latest 6 is
    // done and latest 7 still open.
    ReportLine l{k,
                 kindText(rt, k),
                 localTime(r.time),
                 localTime(e.firstTime),
                 e.count,
                 errors::procedureOf(r.message),
                 r.number,
                 shortened(rt, r.description),
                 e.latest <= server.acknowledgedCount(),
                 {},
                 e.followOnCount()};
    for (const auto& f : e.followOns)
      l.followOns.push_back({f.report.number, shortened(rt, f.report.description), f.count});
    lines.emplace_back(&e, std::move(l));
  }
  // Within a rank the higher latest comes first: a failed write with latest 3 stands above a
  // failed read with latest 9, and that read above another with latest 5.
  std::ranges::stable_sort(lines, [](const auto& a, const auto& b) {
    const int ra = rankOf(a.second.kind);
    const int rb = rankOf(b.second.kind);
    return ra != rb ? ra < rb : a.first->latest > b.first->latest;
  });
  std::vector<ReportLine> out;
  out.reserve(lines.size());
  for (auto& [e, l] : lines) out.push_back(std::move(l));
  return out;
}

ReportList::ReportList(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent, bool withClose)
    : QWidget(parent), rt_(rt) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  title_ = new QLabel(this);
  setPixelFont(*title_, 24, true);
  layout->addWidget(title_);
  notices_ = new QLabel(this);
  setPixelFont(*notices_, 18, true);
  notices_->setWordWrap(true);
  notices_->setStyleSheet(QStringLiteral("color: #a00000;"));
  layout->addWidget(notices_);
  empty_ = new QLabel(this);
  setPixelFont(*empty_, 18);
  layout->addWidget(empty_);
  list_ = new QListWidget(this);
  setPixelFont(*list_, 18);
  list_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setStyleSheet(
      QStringLiteral("QListWidget::item { min-height: %1px; border-bottom: 1px solid #c0c0c0; }")
          .arg(kTouchPixels));
  // A finger drags the list; a tap opens a line's details.
  QScroller::grabGesture(list_->viewport(), QScroller::LeftMouseButtonGesture);
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { toggleDetails(list_->row(item)); });
  layout->addWidget(list_, 1);

  auto* keys = new QHBoxLayout();
  keys->addStretch(1);
  acknowledge_ = new QPushButton(this);
  acknowledge_->setMinimumSize(160, kTouchPixels);
  setPixelFont(*acknowledge_, 20);
  connect(acknowledge_, &QPushButton::clicked, this, [this] { acknowledge(); });
  keys->addWidget(acknowledge_);
  if (withClose) {
    close_ = new QPushButton(this);
    close_->setMinimumSize(160, kTouchPixels);
    setPixelFont(*close_, 20);
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    keys->addWidget(close_);
  }
  layout->addLayout(keys);

  pending_.setSingleShot(true);
  pending_.setInterval(kRefreshMs);
  // A list nobody sees is read again when it shows or is asked.
  connect(&pending_, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });
  connect(&rt.languages(), &runtime::Languages::changed, this, [this] { retranslate(); });
  // Comes last, because it ends in retranslate() and fill(), which use the widgets created above.
  setErrorServer(errors);
}

// The listener holds this, so it must be taken off a server that outlives the list.
ReportList::~ReportList() {
  if (errors::ErrorServer* s = server(); s != nullptr && listener_ != 0) s->removeListener(listener_);
}

// errorsAlive_ watches the server's lifetime token. Once that has expired errors_ dangles, so code
// that needs the server later asks here instead of using errors_.
errors::ErrorServer* ReportList::server() const {
  return errorsAlive_.expired() ? nullptr : errors_;
}

void ReportList::setErrorServer(errors::ErrorServer* errors) {
  // The old listener goes before errors_ and errorsAlive_ are overwritten, as server() depends on
  // both. A null server is allowed: the listener id becomes 0 and the list stays empty.
  if (errors::ErrorServer* s = server(); s != nullptr && listener_ != 0) s->removeListener(listener_);
  errors_ = errors;
  errorsAlive_ = errors != nullptr ? errors->lifetime() : std::weak_ptr<const void>();
  listener_ = errors_ != nullptr ? errors_->addListener([this] { reportsArrived(); }) : 0;
  retranslate();
}

void ReportList::retranslate() {
  setLayoutDirection(rt_.languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  title_->setText(QString::fromStdString(title()));
  empty_->setText(QString::fromStdString(textOf(rt_, kTextNone)));
  acknowledge_->setText(QString::fromStdString(textOf(rt_, kTextAcknowledge)));
  if (close_ != nullptr) close_->setText(QString::fromStdString(textOf(rt_, kTextClose)));
  // The lines hold text in the former language, so they have to be built anew and not just shown
  // again.
  refresh();
}

std::string ReportList::title() const {
  return textOf(rt_, kTextTitle);
}

void ReportList::reportsArrived() {
  stale_ = true;
  // A running timer is not restarted: a burst of reports leads to one refresh, and a steady stream
  // cannot put it off for ever.
  if (!pending_.isActive()) pending_.start();
}

// Catches up first, so the caller need not wait for the timer. The reference shows other content
// after the next refresh.
const std::vector<ReportLine>& ReportList::lines() {
  if (stale_) refresh();
  return lines_;
}

std::string ReportList::shownText(int line) {
  if (stale_) refresh();
  return textOfLine(line);
}

void ReportList::refresh() {
  stale_ = false;
  pending_.stop();
  const errors::ErrorServer* es = server();
  lines_ = es == nullptr ? std::vector<ReportLine>{} : groupReports(rt_, *es);
  fill();
}

// Does not refresh, since fill() calls it while refresh() is running. Three reports from 16:10:00
// to 16:12:30 give "16:10:00   Limits not saved   (3× · last 16:12:30)"; a single one shows its
// time and text.
std::string ReportList::textOfLine(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= lines_.size()) return {};
  const ReportLine& l = lines_[static_cast<std::size_t>(line)];
  // A repeated report: since when, how often, when last.
  std::string s = (l.count > 1 ? l.firstTime : l.time) + "   " + l.text;
  if (l.count > 1) {
    std::string r = textOf(rt_, kTextRepeated);
    replace(r, "%1", std::to_string(l.count));
    replace(r, "%2", l.time);
    s += "   (" + r + ")";
  }
  const bool open = detailsOpen(line);
  if (open) {
    std::string d = textOf(rt_, kTextDetails);
    replace(d, "%1", l.procedure);
    replace(d, "%2", tarvo::zahlText(l.number));
    replace(d, "%3", l.description);
    s += "\n" + d;
  }
  if (l.followOnCount > 0) {
    // What followed it in the same calls, beneath it: how many, and on a
    // tap which.
    std::string f = textOf(rt_, l.followOnCount == 1 ? kTextFollowOn : kTextFollowOns);
    replace(f, "%1", std::to_string(l.followOnCount));
    s += "\n      \xE2\x86\xB3 " + f;
    if (open) {
      for (const auto& o : l.followOns)
        s += "\n         " + tarvo::zahlText(o.number) + " " + o.description + "   (" +
             std::to_string(o.count) + "×)";
    }
  }
  return s;
}

// An open line is remembered by text, procedure and number, not by row, because rows move as
// reports arrive. toggleDetails must build the same key.
bool ReportList::detailsOpen(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= lines_.size()) return false;
  const ReportLine& l = lines_[static_cast<std::size_t>(line)];
  return std::ranges::find(open_, l.text + "\n" + l.procedure + "\n" + tarvo::zahlText(l.number)) !=
         open_.end();
}

// The timer passes over a hidden list and leaves stale_ set; the missed reports are read here.
void ReportList::showEvent(QShowEvent* e) {
  if (stale_) refresh();
  QWidget::showEvent(e);
}

void ReportList::toggleDetails(int line) {
  if (stale_) refresh();
  if (line < 0 || static_cast<std::size_t>(line) >= lines_.size()) return;
  const ReportLine& l = lines_[static_cast<std::size_t>(line)];
  const std::string key = l.text + "\n" + l.procedure + "\n" + tarvo::zahlText(l.number);
  if (const auto it = std::ranges::find(open_, key); it != open_.end()) {
    open_.erase(it);
  } else {
    open_.push_back(key);
  }
  // Only the folding has changed, so the lines are drawn again without reading the server.
  fill();
}

void ReportList::fill() {
  list_->clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Passing list_ as parent appends the item and gives the list ownership; clear() deletes it at
    // the next fill.
    auto* item = new QListWidgetItem(QString::fromStdString(textOfLine(static_cast<int>(i))), list_);
    item->setForeground(lines_[i].acknowledged ? QColor(0x50, 0x50, 0x50) : QColor(0xA0, 0, 0));
  }
  std::string n;
  // The host may leave notices unset. Its texts are joined with line breaks, and an empty result
  // hides the label.
  if (notices) {
    for (const std::string& s : notices()) n += (n.empty() ? "" : "\n") + s;
  }
  notices_->setText(QString::fromStdString(n));
  notices_->setVisible(!n.empty());
  empty_->setVisible(lines_.empty() && n.empty());
  list_->setVisible(!lines_.empty());
  acknowledge_->setEnabled(server() != nullptr && server()->unacknowledged());
}

// Refreshes itself, so the lines turn grey and the key goes off at once, not after the timer.
void ReportList::acknowledge() {
  if (errors::ErrorServer* s = server()) s->acknowledge();
  refresh();
}

// Hides the widget without destroying it, and before the call, so onClose runs with the list
// already off the screen.
void ReportList::close() {
  hide();
  if (onClose) onClose();
}

}  // namespace panel::family
