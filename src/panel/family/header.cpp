#include "panel/family/header.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "panel/family/report_list.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/items.h"

namespace panel::family {

namespace {

// The designation of the machine the panel shows: the designation item of
// the current machine's number; empty when either cannot be read.
std::string shownMachine(runtime::Runtime& rt) {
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
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, [this] { update(); });
  clock_.start();
  setErrorServer(errors);
}

PanelHeader::~PanelHeader() {
  if (errors::ErrorServer* s = server(); s != nullptr && listener_ != 0) s->removeListener(listener_);
}

errors::ErrorServer* PanelHeader::server() const {
  return errorsAlive_.expired() ? nullptr : errors_;
}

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
  static const runtime::Languages::BuiltinTexts texts = {
      {"de", {{"Header.Grenzmodus", "Grenzen bearbeiten"}}},
      {"en", {{"Header.Grenzmodus", "Editing limits"}}},
      {"ar", {{"Header.Grenzmodus", "تحرير الحدود"}}}};
  return runtime().languages().textOr("Header.Grenzmodus", texts);
}

namespace {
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
      if (e.latest <= es->acknowledgedCount()) continue;
      const int rank = rankOf(kindOf(e.report));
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

bool PanelHeader::touchWarning() {
  if (reportListOpen()) {
    list_->hide();
    return false;
  }
  if (!warningShown()) return false;
  QWidget* host = parentWidget() != nullptr ? parentWidget() : this;
  if (list_ == nullptr) {
    list_ = new ReportList(runtime(), server(), host);
    list_->onClose = [this] { update(); };
    list_->notices = [this] { return logFailures(); };
  }
  list_->refresh();
  // Below the header, most of the page wide: a finger-sized list.
  const int top = (host == this ? 0 : y()) + pixelHeight() + 4;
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
  p.fillRect(r, QColor(0x20, 0x40, 0x70));
  p.setPen(Qt::white);
  QFont f = font();
  p.setFont(f);
  const QRect text = r.adjusted(12, 0, -12, 0);
  const bool rtl = runtime().languages().rightToLeft();
  std::string heading = title_;
  if (!machine_.empty()) heading += (heading.empty() ? "" : "  —  ") + machine_;
  p.drawText(text, static_cast<int>((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
             QString::fromStdString(heading));
  p.drawText(text, static_cast<int>((rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter),
             QString::fromStdString(clockText()));
  if (!linkLost_.empty() || !takeover_.empty()) {
    // At the foot of the title's half, small: a lost link in red, else the
    // takeover in white; cut short before it reaches the report line.
    QFont small = f;
    small.setPointSize(9);
    p.setFont(small);
    const QRect line = rtl ? QRect(r.center().x(), r.top(), r.width() / 2 - 12, r.height() - 6)
                           : QRect(r.left() + 12, r.top(), r.width() / 2 - 12, r.height() - 6);
    const auto align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom;
    const bool lost = !linkLost_.empty();
    p.setPen(lost ? QColor(0xFF, 0x60, 0x60) : QColor(Qt::white));
    const QString text = QString::fromStdString(lost ? linkLost_ : takeover_);
    p.drawText(line, static_cast<int>(align),
               QFontMetrics(small).elidedText(text, Qt::ElideRight, line.width()));
    p.setFont(f);
    p.setPen(Qt::white);
  }
  if (const std::string mode = modeText(); !mode.empty()) {
    // The mode in the middle, green as key 4 that switched it on.
    const QString m = QString::fromStdString(mode);
    const int w = p.fontMetrics().horizontalAdvance(m) + 32;
    const QRect pill(r.center().x() - w / 2, r.center().y() - 20, w, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0xB0, 0x00));
    p.drawRoundedRect(pill, 8, 8);
    p.setPen(Qt::black);
    p.drawText(pill, Qt::AlignCenter, m);
    p.setPen(Qt::white);
  }
  if (warningShown()) {
    const QRect w = warningRect();
    const int side = std::min(w.height(), 40);
    const QRect sign(w.left(), w.center().y() - side / 2, side, side);
    QPolygon tri;
    tri << QPoint(sign.center().x(), sign.top()) << sign.bottomRight() << sign.bottomLeft();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(0xFF, 0xC8, 0x00));
    p.drawPolygon(tri);
    QFont bang = f;
    bang.setPointSizeF(std::max(8.0, side * 0.45));
    p.setFont(bang);
    p.drawText(sign.adjusted(0, side / 4, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
    p.setFont(f);
    p.setPen(QColor(0xFF, 0xC8, 0x00));
    const QRect words = w.adjusted(side + 8, 0, 0, 0);
    p.drawText(
        words, Qt::AlignLeft | Qt::AlignVCenter,
        p.fontMetrics().elidedText(QString::fromStdString(warningText()), Qt::ElideRight, words.width()));
  }
}

void PanelHeader::mousePressEvent(QMouseEvent* e) {
  if (reportListOpen() || warningRect().contains(e->position().toPoint())) touchWarning();
}

}  // namespace panel::family
