/*
 * Draws a two-band bar: heading, mode, warning and clock above, link state and user below. Most of
 * what it shows is fetched or composed while painting, so a change needs only a repaint, which
 * comes from a one-second timer, a subscription to the access level, a listener on the error
 * server and the setters. The error server is held as a plain pointer beside a lifetime token, and
 * server() has to be asked before it is used. The warning combines unacknowledged reports with log
 * write failures; touching it opens or closes a report list that is created on first use.
 */
#include "panel/family/header.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "panel/family/report_list.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/items.h"

namespace panel::family {

const runtime::BuiltinTexts& headerTexts() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The %1 is filled in by userText().
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Header.Stufe", "Stufe %1", "level %1", "المستوى %1"},
      {"Header.Grenzmodus", "Grenzen bearbeiten", "Editing limits", "تحرير الحدود"},
  };
  return texts;
}

namespace {

// The designation of the machine the panel shows: the designation item of
// the current machine's number; empty when either cannot be read.
std::string shownMachine(runtime::Runtime& rt) {
  // Both reads share one try: a failure in either gives an empty name, and the heading then leaves
  // out the dash as well. The constructor calls this once, so a later change of machine has to
  // come through setMachine().
  try {
    const int n = tarvo::CInt(rt.store().read(tarvo::namen::kAktuelleMaschine));
    return tarvo::CStr(rt.store().read(tarvo::namen::maschinenBez(n)));
  } catch (const tarvo::Failure&) {
    return {};
  }
}

}  // namespace

PanelHeader::PanelHeader(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent)
    : Component(rt, parent), title_(rt.settings().title), machine_(shownMachine(rt)) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPointSize(14);
  QWidget::setFont(f);
  // The tick moves the clock on, and also picks up what has no subscription here: the user, the
  // limit mode and the log failures show at the latest with the next tick.
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, [this] { update(); });
  clock_.start();
  levelSub_ = rt.store().subscribe(runtime::kAccessLevelItem, this, [this] { update(); });
  setErrorServer(errors);
}

// The listener and the subscription both capture this, so they must go before the header does. A
// server that died first is skipped, because server() then gives null.
PanelHeader::~PanelHeader() {
  if (errors::ErrorServer* s = server(); s != nullptr && listener_ != 0) s->removeListener(listener_);
  runtime().store().unsubscribe(levelSub_);
}

const QColor PanelHeader::kBar(0x20, 0x40, 0x70);

// Puts the user before the level, for example "op · Stufe 3", or gives the level alone when no
// user is known. A set loggedInUser callback decides by itself: even when it returns an empty name
// the audit trail is not asked.
std::string PanelHeader::userText() const {
  std::string level = runtime().languages().textOr("Header.Stufe", headerTexts());
  std::string n = "?";
  try {
    // A level that cannot be read or converted leaves the "?" in place, so painting goes on
    // without it.
    n = std::to_string(tarvo::CInt(runtime().store().read(runtime::kAccessLevelItem)));
  } catch (const tarvo::Failure&) {
  }
  // Only the first %1 is replaced; a translation without one is shown without the number.
  if (const auto at = level.find("%1"); at != std::string::npos) level.replace(at, 2, n);
  std::string user;
  if (loggedInUser) {
    user = loggedInUser();
  } else if (const runtime::AuditTrail* a = runtime().audit()) {
    user = a->user();
  }
  return user.empty() ? level : user + " · " + level;
}

int PanelHeader::bandTop() const {
  // The upper band takes 47 % of the height: a bar of 100 pixels splits at 47. The drawing and the
  // lower band's rectangles all use this value, so the two bands stay in step.
  return static_cast<int>(std::lround(pixelHeight() * 0.47));
}

QFont PanelHeader::bandFont() const {
  // At least 12 pixels on the smallest panel, growing with the bar.
  QFont f = font();
  // A bar of 60 pixels would give 10 and is raised to 12, one of 100 gives 17, and one of 120
  // would give 20 and is held at 18.
  f.setPixelSize(std::clamp(static_cast<int>(std::lround(pixelHeight() * 0.17)), 12, 18));
  return f;
}

QColor PanelHeader::linkColor() const {
  // A lost link in a light red that reads on the bar (over 5:1), else white.
  return linkLost_.empty() ? QColor(Qt::white) : QColor(0xFF, 0xA8, 0xA8);
}

// The rectangle is as wide as the text in the band font, so it must be measured with the same font
// that paintEvent() draws it in. linkArea() gives the link state whatever this leaves over.
QRect PanelHeader::userRect() const {
  const QFontMetrics m(bandFont());
  const int w = m.horizontalAdvance(QString::fromStdString(userText())) + 2;
  const QRect band(12, bandTop(), pixelWidth() - 24, pixelHeight() - bandTop() - 1);
  if (runtime().languages().rightToLeft()) return {band.left(), band.top(), w, band.height()};
  // QRect::right() is left + width - 1, hence the + 1. In a bar 800 wide the band ends at 787, and
  // a text rectangle of 100 starts at 688.
  return {band.right() - w + 1, band.top(), w, band.height()};
}

// The lower band less the user's text and a gap of 16 pixels, taken from the side the user stands
// on. With a bar of 800 and a user rectangle of 100 the link state gets 776 - 116 = 660 pixels.
QRect PanelHeader::linkArea() const {
  const QRect band(12, bandTop(), pixelWidth() - 24, pixelHeight() - bandTop() - 1);
  const QRect user = userRect();
  if (runtime().languages().rightToLeft()) return band.adjusted(user.width() + 16, 0, 0, 0);
  return band.adjusted(0, 0, -(user.width() + 16), 0);
}

namespace {

// `text` broken into lines of at most `width` at its spaces; empty when a
// word alone is wider.
std::vector<QString> wrapped(const QString& text, const QFont& font, int width, bool rtl) {
  QTextLayout layout(text, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WordWrap);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(opt);
  std::vector<QString> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // A line has no text range or natural width until its width is set, so this comes before both
    // are read.
    line.setLineWidth(width);
    // Word wrap does not split a word, so a line still too wide holds one that cannot fit.
    // Clearing the lines tells the caller that this text failed, even if earlier lines had fitted.
    if (line.naturalTextWidth() > width) {
      lines.clear();
      break;
    }
    lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

}  // namespace

std::vector<QString> PanelHeader::linkLines() const {
  // A lost link takes precedence: the takeover text shows only while there is no loss to report.
  const std::string& state = linkLost_.empty() ? takeover_ : linkLost_;
  if (state.empty()) return {};
  const QString text = QString::fromStdString(state);
  const QFont f = bandFont();
  const int width = linkArea().width();
  const bool rtl = runtime().languages().rightToLeft();
  // The whole text in two lines, else as many of its clauses as fit: the
  // rest is on the information screen. The first clause always shows.
  std::vector<qsizetype> ends;
  for (const QString& sep :
       {QStringLiteral(", "), QStringLiteral("\u060C "), QStringLiteral(": "), QStringLiteral(" · ")}) {
    // Each separator found marks a place where the text may be cut, the separator itself excluded.
    // The condition at > 0 ends the search when nothing is found (-1) and keeps out a cut at 0,
    // which would leave no text.
    for (qsizetype at = text.indexOf(sep); at > 0; at = text.indexOf(sep, at + 1)) ends.push_back(at);
  }
  // Longest first, so the first cut that fits keeps the most text. "A: b, c" has cuts at 4 and 1
  // and is tried whole, then as "A: b", then as "A".
  std::ranges::sort(ends, std::greater<>());
  std::vector<QString> lines = wrapped(text, f, width, rtl);
  for (const qsizetype end : ends) {
    // Tested before each cut, so a whole text that already fits is left alone. The result of the
    // last cut is tested after the loop.
    if (!lines.empty() && lines.size() <= 2) break;
    lines = wrapped(text.left(end), f, width, rtl);
  }
  if (lines.empty() || lines.size() > 2) {
    // Not even the first clause fits in two lines: it is broken wherever
    // it must, but shown whole.
    const QString first = ends.empty() ? text : text.left(ends.back());
    QTextLayout layout(first, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    lines.clear();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines.push_back(first.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
  }
  return lines;
}

errors::ErrorServer* PanelHeader::server() const {
  return errorsAlive_.expired() ? nullptr : errors_;
}

// The order matters: the old listener is removed while errors_ still points to its server, and
// listener_ is zeroed so that its number is never used on the new one. Null detaches the header;
// an existing report list is handed the same server.
void PanelHeader::setErrorServer(errors::ErrorServer* errors) {
  if (errors::ErrorServer* s = server(); s != nullptr && listener_ != 0) s->removeListener(listener_);
  errors_ = errors;
  errorsAlive_ = errors != nullptr ? errors->lifetime() : std::weak_ptr<const void>();
  listener_ = 0;
  if (list_ != nullptr) list_->setErrorServer(errors);
  if (errors_ != nullptr) listener_ = errors_->addListener([this] { reportsChanged(); });
  reportsChanged();
}

void PanelHeader::setTitle(const std::string& title) {
  title_ = title;
  update();
}

void PanelHeader::setMachine(const std::string& designation) {
  machine_ = designation;
  update();
}

void PanelHeader::setLinkState(const std::string& lost, const std::string& takeover) {
  linkLost_ = lost;
  takeover_ = takeover;
  update();
}

std::string PanelHeader::modeText() const {
  if (!limitMode || !limitMode()) return {};

  return runtime().languages().textOr("Header.Grenzmodus", headerTexts());
}

namespace {
// One string shared by all headers in the process. While it is not empty, clockText() returns it
// instead of the time; setting it empty lets the clock run again.
std::string& fixedClock() {
  static std::string shown;
  return shown;
}
}  // namespace

void PanelHeader::fixClock(const std::string& shown) {
  fixedClock() = shown;
}

std::string PanelHeader::clockText() const {
  if (!fixedClock().empty()) return fixedClock();
  return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// The error server's failure comes before the audit trail's. The warning, its text and the report
// list all draw on this, so a log failure raises the warning even with no report open.
std::vector<std::string> PanelHeader::logFailures() const {
  std::vector<std::string> out;
  if (const errors::ErrorServer* es = server(); es != nullptr && !es->logFailure().empty())
    out.push_back(es->logFailure());
  if (const runtime::AuditTrail* a = runtime().audit(); a != nullptr && !a->fileError().empty())
    out.push_back(a->fileError());
  return out;
}

bool PanelHeader::warningShown() const {
  const errors::ErrorServer* es = server();
  return (es != nullptr && es->unacknowledged()) || !logFailures().empty();
}

std::string PanelHeader::warningText() const {
  if (!warningShown()) return {};
  std::string s;
  if (const errors::ErrorServer* es = server(); es != nullptr && es->unacknowledged()) {
    // A repeated report counts once; the kind is that of the first line of
    // the list not acknowledged (a failed write or save before the rest).
    s = std::to_string(es->unacknowledgedEntries());
    const errors::ReportEntry* top = nullptr;
    for (const errors::ReportEntry& e : es->entries()) {
      // An entry counts as open while its latest number lies above the acknowledged count.
      if (e.latest <= es->acknowledgedCount()) continue;
      const int rank = rankOf(kindOf(e.report));
      // The lowest rank wins, and among equal ranks the highest latest. Of rank 2 with latest 7,
      // rank 1 with latest 5 and rank 1 with latest 9, the last is chosen.
      if (top == nullptr || rank < rankOf(kindOf(top->report)) ||
          (rank == rankOf(kindOf(top->report)) && e.latest > top->latest))
        top = &e;
    }
    if (top != nullptr) s += " · " + kindText(runtime(), kindOf(top->report));
  }
  // A log that cannot be written: what is reported now is not kept.
  for (const std::string& f : logFailures()) s += (s.empty() ? "" : " · ") + f;
  return s;
}

std::vector<std::string> PanelHeader::reportLines() const {
  std::vector<std::string> out = logFailures();
  const errors::ErrorServer* es = server();
  if (es == nullptr) return out;
  // The latest first: what the operator wants to know about.
  const auto& history = es->history();
  // The test compares before it decrements, so the unsigned index runs from size - 1 down to 0 and
  // stops there; an empty history is never indexed.
  for (std::size_t i = history.size(); i-- > 0;) {
    const auto& it = history[i];
    // "2026-12-22T16:10:00.123Z" -> "2026-12-22 16:10:00 UTC"
    std::string when = it.time.substr(0, 19);
    if (when.size() > 10) when[10] = ' ';
    out.push_back(when + " UTC " + errors::procedureOf(it.message) + ": " + tarvo::zahlText(it.number) + " " +
                  it.description);
  }
  return out;
}

// Serves both as the drawing area and as the touch area. The 130 pixels are left to the clock: a
// bar 800 wide gives a width of 266 starting at 404, and from 1080 on the width stays at 360.
QRect PanelHeader::warningRect() const {
  const int h = pixelHeight();
  const int w = std::min(pixelWidth() / 3, 360);
  // Beside the clock, away from the title: mirrored for a right-to-left language.
  if (runtime().languages().rightToLeft()) return {130, 4, w, h - 8};
  return {pixelWidth() - w - 130, 4, w, h - 8};
}

bool PanelHeader::reportListOpen() const {
  return list_ != nullptr && !list_->isHidden();
}

// Works as a toggle and returns whether the list is open afterwards. An open list closes even if
// the warning has gone in the meantime; a closed one opens only while there is a warning.
bool PanelHeader::touchWarning() {
  if (reportListOpen()) {
    list_->hide();
    return false;
  }
  if (!warningShown()) return false;
  // The list is placed in the parent's coordinates so that it can reach below the header, whose
  // own area would clip it.
  QWidget* host = parentWidget() != nullptr ? parentWidget() : this;
  if (list_ == nullptr) {
    list_ = new ReportList(runtime(), server(), host);
    list_->onClose = [this] { update(); };
    list_->notices = [this] { return logFailures(); };
  }
  list_->refresh();
  // Below the header, most of the page wide: a finger-sized list.
  const int top = (host == this ? 0 : y()) + pixelHeight() + 4;
  // In a host of 800 by 600 with a header 100 high at its top, the list is 784 wide at x = 8 and
  // starts at 104 with a height of 488. The minimum height of 200 is applied last and so overrides
  // the room left.
  const int width = std::min(host->QWidget::width() - 16, 900);
  const int height = std::max(200, std::min(host->QWidget::height() - top - 8, 560));
  list_->setGeometry((host->QWidget::width() - width) / 2, top, width, height);
  list_->show();
  list_->raise();
  return true;
}

void PanelHeader::reportsChanged() {
  // The list follows the server itself.
  update();
}

void PanelHeader::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  p.fillRect(r, kBar);
  p.setPen(Qt::white);
  QFont f = font();
  p.setFont(f);
  // Two bands: the title, the mode, the warning and the clock above; the
  // link state and who is logged in below.
  const QRect top(12, 0, r.width() - 24, bandTop());
  const bool rtl = runtime().languages().rightToLeft();
  const auto leading = rtl ? Qt::AlignRight : Qt::AlignLeft;
  const auto trailing = rtl ? Qt::AlignLeft : Qt::AlignRight;
  std::string heading = title_;
  if (!machine_.empty()) heading += (heading.empty() ? "" : "  —  ") + machine_;
  p.drawText(top.adjusted(0, 2, 0, 0), static_cast<int>(leading | Qt::AlignVCenter),
             QString::fromStdString(heading));
  p.drawText(top.adjusted(0, 2, 0, 0), static_cast<int>(trailing | Qt::AlignVCenter),
             QString::fromStdString(clockText()));

  const QFont small = bandFont();
  p.setFont(small);
  // AlignAbsolute keeps Qt from swapping left and right for a right-to-left layout; trailing and
  // the rectangle are already mirrored here.
  p.drawText(userRect(), static_cast<int>(Qt::AlignAbsolute | trailing | Qt::AlignVCenter),
             QString::fromStdString(userText()));
  if (const std::vector<QString> lines = linkLines(); !lines.empty()) {
    const QRect area = linkArea();
    const int lineHeight = QFontMetrics(small).height();
    const int total = lineHeight * static_cast<int>(lines.size());
    // Centres the lines in the band: two lines of 20 in 52 pixels start 6 down. Lines taller than
    // the band start at its top, so the first stays visible.
    int y = area.top() + std::max(0, (area.height() - total) / 2);
    p.setPen(linkColor());
    for (const QString& line : lines) {
      p.drawText(QRect(area.left(), y, area.width(), lineHeight),
                 static_cast<int>(Qt::AlignAbsolute | leading | Qt::AlignVCenter), line);
      y += lineHeight;
    }
    p.setPen(Qt::white);
  }
  // Back to the heading font, because the mode and the warning measure their text with the
  // painter's current font.
  p.setFont(f);

  if (const std::string mode = modeText(); !mode.empty()) {
    // The mode in the middle, green as key 4 that switched it on.
    const QString m = QString::fromStdString(mode);
    const int w = p.fontMetrics().horizontalAdvance(m) + 32;
    const int ph = std::min(40, top.height() - 4);
    const QRect pill(r.center().x() - w / 2, top.center().y() - ph / 2 + 1, w, ph);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0xB0, 0x00));
    p.drawRoundedRect(pill, 8, 8);
    p.setPen(Qt::black);
    p.drawText(pill, Qt::AlignCenter, m);
    p.setPen(Qt::white);
  }
  if (warningShown()) {
    const QRect w = warningRect();
    const int side = std::min(top.height() - 4, 40);
    const QRect sign(w.left(), top.center().y() - side / 2 + 1, side, side);
    QPolygon tri;
    tri << QPoint(sign.center().x(), sign.top()) << sign.bottomRight() << sign.bottomLeft();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(0xFF, 0xC8, 0x00));
    p.drawPolygon(tri);
    QFont bang = f;
    bang.setPointSizeF(std::max(8.0, side * 0.45));
    p.setFont(bang);
    // Lowering only the top edge by a quarter moves the centred mark down by an eighth of the
    // side, to where the triangle is wider.
    p.drawText(sign.adjusted(0, side / 4, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
    p.setFont(f);
    p.setPen(QColor(0xFF, 0xC8, 0x00));
    // The words get what the sign and a gap of 8 leave of the warning's rectangle. Longer text is
    // elided, so it does not run into the clock.
    const QRect words(sign.right() + 8, top.top() + 2, w.right() - sign.right() - 8, top.height());
    p.drawText(
        words, Qt::AlignLeft | Qt::AlignVCenter,
        p.fontMetrics().elidedText(QString::fromStdString(warningText()), Qt::ElideRight, words.width()));
  }
}

void PanelHeader::mousePressEvent(QMouseEvent* e) {
  // With the list open, a press anywhere on the header closes it. Otherwise only the warning's
  // area counts, and touchWarning() ignores the press when no warning is shown.
  if (reportListOpen() || warningRect().contains(e->position().toPoint())) touchWarning();
}

}  // namespace panel::family
