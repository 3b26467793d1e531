#include "panel/host/container.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/frame.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/host/platform.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/children.h"

namespace panel::host {

namespace {

// The panel's own colour where no background picture covers it.
const QColor kPanelColor(0xD6, 0xDB, 0xE0);

constexpr float kDesignWidthTwips = 19200;
constexpr float kDesignHeightTwips = 15360;

}  // namespace

// --- PanelWidget -----------------------------------------------------------

PanelWidget::PanelWidget(PanelContainer& c) : c_(c) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(kAppName);
}

void PanelWidget::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  c_.paint(p, e->region());
}

bool PanelWidget::eventFilter(QObject* watched, QEvent* e) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || w->parentWidget() != this) return false;
  switch (e->type()) {
    // Qt makes the event of these types as that class, as its own
    // handlers take it.
    case QEvent::Move: {
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the type says the class
      const auto* m = static_cast<const QMoveEvent*>(e);
      c_.beneathChanged(w->geometry() | QRect(m->oldPos(), w->size()));
      break;
    }
    case QEvent::Resize: {
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the type says the class
      const auto* r = static_cast<const QResizeEvent*>(e);
      c_.beneathChanged(w->geometry() | QRect(w->pos(), r->oldSize()));
      break;
    }
    case QEvent::Show:
    case QEvent::Hide: c_.beneathChanged(w->geometry()); break;
    case QEvent::ZOrderChange: c_.beneathChanged(QRect()); break;
    default: break;
  }
  return false;
}

void PanelWidget::mousePressEvent(QMouseEvent* e) {
  // Only a tap on the panel itself or on a frame drawn around the rows: a
  // press some control let through (an open keypad's free part) is not a
  // tap on what lies beneath it.
  const QPoint at = e->position().toPoint();
  QWidget* under = childAt(at);
  if ((under == nullptr || c_.isFrame(under)) && c_.tapRow(at)) {
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

// --- HostTimer -------------------------------------------------------------

HostTimer::HostTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (enabled_ && onTimer) onTimer();
  });
}

void HostTimer::setEnabled(bool e) {
  enabled_ = e;
  sync();
}

void HostTimer::setInterval(std::int32_t milliseconds) {
  interval_ = milliseconds;
  sync();
}

void HostTimer::setManual(bool manual) {
  manual_ = manual;
  sync();
}

bool HostTimer::tick() {
  if (!enabled_ || !onTimer) return false;
  onTimer();
  return true;
}

void HostTimer::sync() {
  // An interval of 0 never ticks, as on the original.
  if (enabled_ && interval_ > 0 && !manual_) {
    timer_.start(interval_);
  } else {
    timer_.stop();
  }
}

// --- PlainLabel ------------------------------------------------------------

PlainLabel::PlainLabel(runtime::Runtime& rt, QWidget* parent)
    : Component(rt, parent), source_(rt.store(), this, [this] { update(); }) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void PlainLabel::setCaption(const std::string& c) {
  if (placeholder_) update();
  placeholder_ = false;
  if (c == caption_) return;
  caption_ = c;
  update();
}

void PlainLabel::follow(QWidget* leader, Rule rule) {
  if (leader_ != nullptr) leader_->removeEventFilter(this);
  leader_ = leader;
  rule_ = std::move(rule);
  if (leader_ != nullptr) leader_->installEventFilter(this);
  lineUp();
}

bool PlainLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == leader_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) lineUp();
  return Component::eventFilter(watched, event);
}

void PlainLabel::lineUp() {
  if (leader_ == nullptr || !rule_) return;
  const double tx = runtime::twipsPerPixelX(runtime());
  const double ty = runtime::twipsPerPixelY(runtime());
  const QRect own(static_cast<int>(std::lround(left() / tx)), static_cast<int>(std::lround(top() / ty)),
                  static_cast<int>(std::lround(width() / tx)), static_cast<int>(std::lround(height() / ty)));
  const QRect to = rule_(own, leader_->geometry());
  if (to != geometry()) QWidget::setGeometry(to);
  update();
}

QRectF PlainLabel::textArea() const {
  // A value keeps the inset of an input field's value. A caption keeps a
  // small one: a right-aligned caption (right-to-left panels) would run
  // into what follows it.
  QRectF area = asValue ? QRectF(rect()).adjusted(4, 0, -4, 0) : QRectF(rect()).adjusted(6, 0, 0, 0);
  if (onTop) area.setHeight(std::min(area.height(), QFontMetricsF(shownFont()).height()));
  return area;
}

Qt::Alignment PlainLabel::textAlignment() const {
  return (asValue ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

QRectF PlainLabel::shownTextRect() const {
  const QRectF area = textArea();
  const double advance = QFontMetricsF(shownFont()).horizontalAdvance(QString::fromStdString(shownCaption()));
  const double x = asValue ? area.right() - advance : area.left();
  return {x, 0, advance, static_cast<double>(QWidget::height())};
}

void PlainLabel::watchSource(const std::string& item) {
  placeholder_ = !item.empty();
  source_.watch(item);
}

runtime::ValueState PlainLabel::valueState() const {
  return placeholder_ ? runtime::worse(source_.state(), runtime::ValueState::None) : source_.state();
}

std::string PlainLabel::shownCaption() const {
  return valueState() == runtime::ValueState::None ? runtime::kNoValueText : caption_;
}

void PlainLabel::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  const bool current = valueState() == runtime::ValueState::Current;
  if (!current) runtime::drawNotCurrentCorner(p, rect(), QWidget::height() / 3);
  p.setPen(current ? QColor(Qt::black)
                   : runtime::readableGrey(runtime::kOldValueGrey, runtime::kDarkestRowBackground));
  p.setFont(shownFont());
  p.drawText(textArea(), static_cast<int>(textAlignment()), QString::fromStdString(shownCaption()));
}

// --- PanelContainer --------------------------------------------------------

PanelContainer::PanelContainer(runtime::Runtime& rt, family::Environment& env, errors::ErrorServer* errors,
                               std::vector<Drawing>& drawings, float twipsPerPixel,
                               const QtPictureLoader& pictures)
    : rt_(rt),
      env_(env),
      errors_(errors),
      drawings_(drawings),
      pictures_(pictures),
      tpp_(twipsPerPixel > 0 ? twipsPerPixel : 15),
      widget_(std::make_unique<PanelWidget>(*this)) {
  QFont f("DejaVu Sans");
  widget_->setFont(f);
  // The control's design size until it sets its own: the 1280 x 1024 panel.
  setWidth(kDesignWidthTwips);
  setHeight(kDesignHeightTwips);
}

PanelContainer::~PanelContainer() {
  detachControl();
  // Subscriptions and timers first: they hold callbacks into the control.
  servers_.clear();
  timers_.clear();
  made_.clear();
  texts_.clear();
  components_.clear();
  widget_.reset();
}

void PanelContainer::detachControl() {
  for (auto& [key, m] : made_) {
    if (m.field != nullptr) m.field->onMouseDown = nullptr;
    if (m.text != nullptr) m.text->onClick = nullptr;
    if (m.mask != nullptr) {
      m.mask->onEingabeAenderung = nullptr;
      m.mask->onEingabefertig = nullptr;
    }
    if (m.ini != nullptr) {
      m.ini->onEingabeFertig = nullptr;
      m.ini->onLostFocus = nullptr;
    }
    if (m.footer != nullptr) m.footer->onTasteClick = nullptr;
  }
  for (auto& [name, server] : servers_) server->onChange = nullptr;
  for (auto& [name, t] : timers_) {
    t->setEnabled(false);
    t->onTimer = nullptr;
  }
}

int PanelContainer::px(float twips) const {
  return static_cast<int>(std::floor(twips / tpp_));
}

template <class W>
W& PanelContainer::add(const std::string& name, int index, W* w) {
  const Key key{name, index};
  components_[key] = {w, w};
  made_[key] = Made{};
  record(key, w);
  order_.push_back(key);
  w->installEventFilter(widget_.get());
  if constexpr (std::is_same_v<W, runtime::InputField>) {
    w->plainBeneath = [this, w] { return plainBeneath(*w); };
  }
  if constexpr (std::is_same_v<W, runtime::TextFieldWidget>) {
    texts_[w] = w;
    w->onInkChanged = [this, w] { beneathChanged(w->geometry()); };
  }
  // The two entry controls open over the rows created after them.
  for (const char* top : {tarvo::kinder::Eingabemaske, tarvo::kinder::IniEingabe}) {
    if (QWidget* t = componentWidget(top, 0)) t->raise();
  }
  lineUpAngleRow();
  return *w;
}

void PanelContainer::lineUpAngleRow() {
  if (angleRowLinedUp_) return;
  PlainLabel* value = label(tarvo::kinder::Drehwinkel);
  PlainLabel* unit = label(tarvo::kinder::DrehwinkelEinheit);
  QWidget* field = componentWidget(tarvo::kinder::Sollwert, 1);
  if (value == nullptr || unit == nullptr || field == nullptr) return;
  angleRowLinedUp_ = true;
  // The value stands in the column of the rows' values, in their face. The
  // row's texts stand at the top of their boxes: the boxes reach down to
  // the frame around the rows, and centred their letters would touch it.
  value->asValue = true;
  value->onTop = true;
  unit->onTop = true;
  value->face = [field] { return field->font(); };
  value->follow(field, [](const QRect& own, const QRect& column) {
    return QRect(column.x(), own.y(), column.width(), own.height());
  });
  // Its unit in the unit column, on the value's line and in its face: the
  // degree sign stands beside the number, not above it.
  unit->face = [value] { return value->shownFont(); };
  unit->follow(
      value, [](const QRect& own, const QRect& v) { return QRect(own.x(), v.y(), own.width(), v.height()); });
}

tarvo::platform::VarIn& PanelContainer::createVarIn(const std::string& name, int index) {
  return add(name, index, new runtime::InputField(rt_, widget_.get()));
}

namespace {

using TextPlace = runtime::TextFieldWidget::TextPlace;

// A label's text kept clear of its value by a gap that reads as one, on
// whichever side the value stands (right-to-left panels right-align their
// labels against it).
TextPlace clearOf(const QWidget& label, const QWidget* value, const TextPlace& own) {
  if (value == nullptr || !value->isVisibleTo(label.parentWidget())) return own;
  const QRectF v = QRectF(value->geometry()).translated(-QPointF(label.pos()));
  if (v.bottom() < 0 || v.top() > label.height()) return own;
  const double gap = std::max(6.0, 0.4 * QFontMetricsF(label.font()).height());
  TextPlace at = own;
  if (v.center().x() >= own.area.center().x()) {
    at.area.setRight(std::min(own.area.right(), v.left() - gap));
  } else {
    at.area.setLeft(std::max(own.area.left(), v.right() + gap));
  }
  return at.area.width() > 0 ? at : own;
}

// A caption centred over its gauge, where the caption's box reaches both
// sides of the gauge's middle far enough for the text.
TextPlace centredOver(const runtime::TextFieldWidget& caption, const QWidget* gauge, const TextPlace& own) {
  if (gauge == nullptr) return own;
  const double middle = gauge->geometry().x() + gauge->geometry().width() / 2.0 - caption.x();
  const double half = std::min(middle - own.area.left(), own.area.right() - middle);
  TextPlace at{own.area, Qt::AlignHCenter};
  const double advance =
      QFontMetricsF(caption.font()).horizontalAdvance(QString::fromStdString(caption.text()));
  if (half > 0 && 2 * half >= advance)
    at.area = QRectF(middle - half, own.area.top(), 2 * half, own.area.height());
  return at;
}

}  // namespace

tarvo::platform::TextField& PanelContainer::createTextField(const std::string& name, int index) {
  auto* t = new runtime::TextFieldWidget(rt_, widget_.get());
  // Where the text goes is looked up when it is drawn: the neighbours are
  // created after the label and placed by each layout pass.
  namespace k = tarvo::kinder;
  if (name == k::Beschriftung) {
    t->textPlace = [this, t, index](const TextPlace& own) {
      return clearOf(*t, componentWidget(k::Sollwert, index), own);
    };
  } else if (name == k::DrehwinkelBeschriftung) {
    t->textPlace = [this, t](const TextPlace& own) {
      TextPlace at = clearOf(*t, componentWidget(k::Drehwinkel, 0), own);
      // At the top, as the angle's value and unit (lineUpAngleRow).
      at.area.setHeight(std::min(at.area.height(), QFontMetricsF(t->font()).height()));
      return at;
    };
  } else if (name == k::BeschriftungAktuelleDrehzahl) {
    t->textPlace = [this, t, index](const TextPlace& own) {
      return centredOver(*t, componentWidget(k::Tacho, index), own);
    };
  }
  return add(name, index, t);
}

tarvo::platform::VarServer& PanelContainer::createVarServer(const std::string& name) {
  auto& s = servers_[name];
  s = std::make_unique<runtime::Subscription>(rt_);
  return *s;
}

tarvo::platform::LangSelect& PanelContainer::createLangSelect(const std::string& /*name*/) {
  return rt_.languageSelector();
}

tarvo::platform::Tacho& PanelContainer::createTacho(const std::string& name, int index) {
  return add(name, index, new family::Gauge(rt_, widget_.get()));
}

tarvo::platform::Eingabemaske& PanelContainer::createEingabemaske(const std::string& name) {
  auto* mask = new family::InputMask(rt_, widget_.get());
  mask->markTarget = [this](tarvo::platform::VarIn* target, bool marked) {
    if (runtime::InputField* f = inputField(target)) f->setMarked(marked);
  };
  // The mask shows the label and unit of the row its target field belongs to.
  mask->rowTexts = [this](tarvo::platform::VarIn* target) {
    family::RowTexts t;
    for (const auto& [key, entry] : components_) {
      if (key.first != tarvo::kinder::Sollwert || entry.first != target) continue;
      if (const runtime::TextFieldWidget* b = textField(tarvo::kinder::Beschriftung, key.second))
        t.label = b->text();
      if (const runtime::TextFieldWidget* e = textField(tarvo::kinder::Einheit, key.second))
        t.unit = e->text();
      break;
    }
    return t;
  };
  // A field of whole numbers takes no fraction: the machine's integer arrays
  // would cut it. The machine item behind the row decides where the host
  // knows it; the field's own item holds whatever the control last copied
  // into it (a project's Integer start value until the machine is read).
  mask->wholeNumbersOnly = [this](tarvo::platform::VarIn* target) {
    const runtime::InputField* f = inputField(target);
    if (f == nullptr) return false;
    if (rowWholeNumbers) {
      for (const auto& [key, entry] : components_) {
        if (key.first != tarvo::kinder::Sollwert || entry.first != target) continue;
        if (const std::optional<bool> whole = rowWholeNumbers(key.second)) return *whole;
        break;
      }
    }
    return rt_.store().numberKind(f->boundItem()) == runtime::NumberKind::Integer;
  };
  return add(name, 0, mask);
}

tarvo::platform::IniEingabe& PanelContainer::createIniEingabe(const std::string& name) {
  auto* ini = new family::IniInput(rt_, widget_.get());
  ini->markTarget = [this](tarvo::platform::VarIn* target, bool marked) {
    if (runtime::InputField* f = inputField(target)) f->setMarked(marked);
  };
  // The limits editor names the row it edits, by the row's label.
  ini->rowName = [this](tarvo::platform::VarIn* target) {
    for (const auto& [key, entry] : components_) {
      if (key.first != tarvo::kinder::Sollwert || entry.first != target) continue;
      if (const runtime::TextFieldWidget* b = textField(tarvo::kinder::Beschriftung, key.second))
        return b->text();
      break;
    }
    return std::string();
  };
  ini->rowFace = [this] {
    QWidget* row = componentWidget(tarvo::kinder::Sollwert, 1);
    return row != nullptr ? row->font() : widget_->font();
  };
  return add(name, 0, ini);
}

tarvo::platform::Fußzeile& PanelContainer::createFußzeile(const std::string& name) {
  return add(name, 0, new family::Footer(rt_, env_, env_.panelFolder(), widget_.get()));
}

tarvo::platform::Header& PanelContainer::createHeader(const std::string& name) {
  return add(name, 0, new family::PanelHeader(rt_, errors_, widget_.get()));
}

tarvo::platform::Feld& PanelContainer::createFeld(const std::string& name, int index) {
  return add(name, index, new family::Frame(rt_, widget_.get()));
}

tarvo::platform::Label& PanelContainer::createLabel(const std::string& name) {
  return add(name, 0, new PlainLabel(rt_, widget_.get()));
}

tarvo::platform::Timer& PanelContainer::createTimer(const std::string& name) {
  auto& t = timers_[name];
  t = std::make_unique<HostTimer>();
  t->setManual(manualTimers_);
  return *t;
}

void PanelContainer::setWidth(float twips) {
  widthTwips_ = twips;
  widget_->resize(std::max(0, px(twips)), widget_->height());
}

void PanelContainer::setHeight(float twips) {
  heightTwips_ = twips;
  widget_->resize(widget_->width(), std::max(0, px(twips)));
}

void PanelContainer::resizePixels(int w, int h) {
  widthTwips_ = static_cast<float>(w) * tpp_;
  heightTwips_ = static_cast<float>(h) * tpp_;
  widget_->resize(w, h);
}

void PanelContainer::setManualTimers(bool manual) {
  manualTimers_ = manual;
  for (auto& [name, t] : timers_) t->setManual(manual);
}

tarvo::platform::Steuerelement* PanelContainer::component(const std::string& name, int index) const {
  const auto it = components_.find({name, index});
  return it == components_.end() ? nullptr : it->second.first;
}

namespace {

// The setpoint rows on the panel: 1 to 16 in the first column, 21 to 28 in
// the second.
constexpr int kRows = 28;

}  // namespace

QRect PanelContainer::touchRect(int row) const {
  namespace k = tarvo::kinder;
  const auto shownRect = [this](int r) {
    QRect united;
    for (const char* part : {k::Beschriftung, k::Sollwert, k::Einheit}) {
      if (QWidget* w = componentWidget(part, r); w != nullptr && w->isVisibleTo(widget_.get()))
        united |= w->geometry();
    }
    return united;
  };
  const QRect own = shownRect(row);
  if (own.isNull()) return own;
  // What the grown area must leave to others: the other rows, the angle
  // row, the footer; half of each gap at most, so that neighbours never
  // share a point.
  std::vector<QRect> others;
  for (int r = 1; r <= kRows; ++r) {
    if (r != row) others.push_back(shownRect(r));
  }
  for (const char* name : {k::DrehwinkelBeschriftung, k::Drehwinkel, k::DrehwinkelEinheit, k::Fußzeile}) {
    if (QWidget* w = componentWidget(name, 0); w != nullptr && w->isVisibleTo(widget_.get()))
      others.push_back(w->geometry());
  }
  int up = std::max(0, (kMinTouchPixels - own.height() + 1) / 2);
  int down = std::max(0, kMinTouchPixels - own.height() - up);
  for (const QRect& o : others) {
    if (o.isNull() || o.right() < own.left() || o.left() > own.right()) continue;
    if (o.bottom() < own.top()) up = std::min(up, (own.top() - o.bottom() - 1) / 2);
    if (o.top() > own.bottom()) down = std::min(down, (o.top() - own.bottom() - 1) / 2);
  }
  return own.adjusted(0, -up, 0, down) & QRect(QPoint(0, 0), widget_->size());
}

bool PanelContainer::tapRow(QPoint at) {
  for (int r = 1; r <= kRows; ++r) {
    if (!touchRect(r).contains(at)) continue;
    runtime::InputField* field = setpointField(r);
    if (field == nullptr) return false;
    const QPoint inField = at - field->pos();
    field->press(static_cast<float>(inField.x()) * runtime::twipsPerPixelX(rt_),
                 static_cast<float>(inField.y()) * runtime::twipsPerPixelY(rt_));
    return true;
  }
  return false;
}

QWidget* PanelContainer::componentWidget(const std::string& name, int index) const {
  const auto it = components_.find({name, index});
  return it == components_.end() ? nullptr : it->second.second;
}

const PanelContainer::Made* PanelContainer::made(const std::string& name, int index) const {
  const auto it = made_.find({name, index});
  return it == made_.end() ? nullptr : &it->second;
}

runtime::InputField* PanelContainer::inputField(const std::string& name, int index) const {
  const Made* m = made(name, index);
  return m != nullptr ? m->field : nullptr;
}

runtime::InputField* PanelContainer::setpointField(int row) const {
  return inputField(tarvo::kinder::Sollwert, row);
}

runtime::InputField* PanelContainer::inputField(const tarvo::platform::VarIn* v) const {
  if (v == nullptr) return nullptr;
  for (const auto& [key, m] : made_) {
    if (m.field != nullptr && static_cast<const tarvo::platform::VarIn*>(m.field) == v) return m.field;
  }
  return nullptr;
}

runtime::TextFieldWidget* PanelContainer::textField(const std::string& name, int index) const {
  const Made* m = made(name, index);
  return m != nullptr ? m->text : nullptr;
}

family::Gauge* PanelContainer::gauge(int index) const {
  const Made* m = made(tarvo::kinder::Tacho, index);
  return m != nullptr ? m->gauge : nullptr;
}

PlainLabel* PanelContainer::label(const std::string& name) const {
  const Made* m = made(name, 0);
  return m != nullptr ? m->label : nullptr;
}

bool PanelContainer::isFrame(const QWidget* w) const {
  if (w == nullptr) return false;
  return std::any_of(made_.begin(), made_.end(), [w](const auto& entry) {
    return entry.second.frame != nullptr && static_cast<const QWidget*>(entry.second.frame) == w;
  });
}

family::InputMask* PanelContainer::inputMask() const {
  const Made* m = made(tarvo::kinder::Eingabemaske, 0);
  return m != nullptr ? m->mask : nullptr;
}

family::IniInput* PanelContainer::iniInput() const {
  const Made* m = made(tarvo::kinder::IniEingabe, 0);
  return m != nullptr ? m->ini : nullptr;
}

family::Footer* PanelContainer::footer() const {
  const Made* m = made(tarvo::kinder::Fußzeile, 0);
  return m != nullptr ? m->footer : nullptr;
}

family::PanelHeader* PanelContainer::header() const {
  const Made* m = made(tarvo::kinder::Header, 0);
  return m != nullptr ? m->header : nullptr;
}

tarvo::platform::VarServer* PanelContainer::varServer(const std::string& name) const {
  const auto it = servers_.find(name);
  return it == servers_.end() ? nullptr : it->second.get();
}

HostTimer* PanelContainer::timer(const std::string& name) const {
  const auto it = timers_.find(name);
  return it == timers_.end() ? nullptr : it->second.get();
}

void PanelContainer::setPicture(std::shared_ptr<tarvo::platform::Picture> picture) {
  picture_ = std::move(picture);
  shownPicture_ = pictures_.made(picture_.get());
  // A new background replaces what was drawn on the old one.
  layer_ = QImage();
  transient_.clear();
  widget_->update();
  beneathChanged(QRect());
}

void PanelContainer::line(float x1, float y1, float x2, float y2, tarvo::platform::Farbe color) {
  draw("line", x1, y1, x2, y2, color);
}

void PanelContainer::box(float x1, float y1, float x2, float y2, tarvo::platform::Farbe color) {
  draw("box", x1, y1, x2, y2, color);
}

void PanelContainer::draw(const char* shape, float x1, float y1, float x2, float y2,
                          tarvo::platform::Farbe color) {
  const Drawing d{shape, x1, y1, x2, y2, color, autoRedraw_};
  drawings_.push_back(d);
  if (autoRedraw_) {
    const QSize need(std::max(widget_->width(), std::max(px(x1), px(x2)) + 1),
                     std::max(widget_->height(), std::max(px(y1), px(y2)) + 1));
    if (layer_.isNull() || layer_.width() < need.width() || layer_.height() < need.height()) {
      QImage grown(need, QImage::Format_ARGB32_Premultiplied);
      grown.fill(Qt::transparent);
      if (!layer_.isNull()) {
        QPainter g(&grown);
        g.drawImage(0, 0, layer_);
      }
      layer_ = std::move(grown);
    }
    QPainter p(&layer_);
    drawOne(p, d);
  } else {
    transient_.push_back(d);
  }
  widget_->update();
  beneathChanged(QRect(QPoint(std::min(px(x1), px(x2)), std::min(px(y1), px(y2))),
                       QPoint(std::max(px(x1), px(x2)), std::max(px(y1), px(y2))))
                     .adjusted(-1, -1, 1, 1));
}

std::optional<QColor> PanelContainer::plainBeneath(const QWidget& w) const {
  const QRect r = w.geometry();
  if (r.isEmpty() || w.parentWidget() != widget_.get()) return std::nullopt;
  // A momentary drawing there, or a component beneath it that shows there.
  for (const Drawing& d : transient_) {
    const QRect shape = QRect(QPoint(std::min(px(d.x1), px(d.x2)), std::min(px(d.y1), px(d.y2))),
                              QPoint(std::max(px(d.x1), px(d.x2)), std::max(px(d.y1), px(d.y2))))
                            .adjusted(-1, -1, 1, 1);
    if (shape.intersects(r)) return std::nullopt;
  }
  for (QObject* o : widget_->children()) {
    if (o == &w) break;
    const auto* below = qobject_cast<QWidget*>(o);
    if (below == nullptr || below->isWindow() || !below->isVisibleTo(widget_.get())) continue;
    // A text beneath shows only where it puts ink.
    const auto text = texts_.find(below);
    const QRect shows =
        text != texts_.end() ? text->second->inkBounds().translated(below->pos()) : below->geometry();
    if (shows.intersects(r)) return std::nullopt;
  }
  // What persistent drawing left there.
  if (!layer_.isNull()) {
    const QRect drawn = r & layer_.rect();
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(layer_.constScanLine(y));  // NOLINT
      for (int x = drawn.left(); x <= drawn.right(); ++x) {
        if (qAlpha(line[x]) != 0) return std::nullopt;
      }
    }
  }
  // The picture, and the panel's colour where it does not reach.
  const QImage* image =
      shownPicture_ != nullptr && !shownPicture_->image().isNull() ? &shownPicture_->image() : nullptr;
  if (image == nullptr) return kPanelColor;
  if (image->format() != QImage::Format_RGB32) return std::nullopt;
  const QRect covered = r & image->rect();
  if (covered.isEmpty()) return kPanelColor;
  const QRgb colour = image->pixel(covered.topLeft());
  if (covered != r && colour != kPanelColor.rgb()) return std::nullopt;
  for (int y = covered.top(); y <= covered.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image->constScanLine(y));  // NOLINT
    for (int x = covered.left(); x <= covered.right(); ++x) {
      if (line[x] != colour) return std::nullopt;
    }
  }
  return QColor::fromRgb(colour);
}

void PanelContainer::beneathChanged(const QRect& area) const {
  for (const auto& [key, m] : made_) {
    runtime::InputField* field = m.field;
    if (field != nullptr && (area.isNull() || field->geometry().intersects(area))) field->beneathChanged();
  }
}

void PanelContainer::drawOne(QPainter& p, const Drawing& d) const {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(runtime::toQColor(d.color), 0));
  p.setBrush(Qt::NoBrush);
  const int ax = px(d.x1);
  const int ay = px(d.y1);
  const int bx = px(d.x2);
  const int by = px(d.y2);
  if (d.shape == "box") {
    p.drawRect(std::min(ax, bx), std::min(ay, by), std::abs(bx - ax), std::abs(by - ay));
  } else {
    p.drawLine(ax, ay, bx, by);
  }
}

void PanelContainer::paint(QPainter& p, const QRegion& region) {
  // One rectangle of the region at a time: within a single rectangle the
  // picture and the layer are copied as they are, while against the uneven
  // region a few changed fields leave Qt would blend them line by line.
  // The panel's colour only where no opaque picture covers it: filling
  // beneath the picture would write every pixel twice.
  const QImage* image =
      shownPicture_ != nullptr && !shownPicture_->image().isNull() ? &shownPicture_->image() : nullptr;
  const QRect covered = image != nullptr && !image->hasAlphaChannel() ? image->rect() : QRect();
  for (const QRect& r : region) {
    p.setClipRect(r);
    for (const QRect& bare : QRegion(r).subtracted(covered)) p.fillRect(bare, kPanelColor);
    if (image != nullptr) p.drawImage(0, 0, *image);
    if (!layer_.isNull()) p.drawImage(0, 0, layer_);
  }
  p.setClipping(false);
  for (const Drawing& d : transient_) drawOne(p, d);
}

}  // namespace panel::host
