#include "panel/host/container.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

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

PlainLabel::PlainLabel(runtime::Runtime& rt, QWidget* parent) : Component(rt, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void PlainLabel::setCaption(const std::string& c) {
  if (c == caption_) return;
  caption_ = c;
  update();
}

void PlainLabel::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.setPen(Qt::black);
  p.setFont(font());
  // A small inset: the angle's caption ends where its value begins, and a
  // right-aligned caption (right-to-left panels) would run into it.
  p.drawText(QRectF(rect()).adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(caption_));
}

// --- PanelContainer --------------------------------------------------------

PanelContainer::PanelContainer(runtime::Runtime& rt, family::Environment& env, errors::ErrorServer* errors,
                               std::vector<Drawing>& drawings, float twipsPerPixel)
    : rt_(rt),
      env_(env),
      errors_(errors),
      drawings_(drawings),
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
  components_.clear();
  widget_.reset();
}

void PanelContainer::detachControl() {
  for (auto& [key, entry] : components_) {
    tarvo::platform::Steuerelement* s = entry.first;
    if (auto* v = dynamic_cast<tarvo::platform::VarIn*>(s)) v->onMouseDown = nullptr;
    if (auto* t = dynamic_cast<tarvo::platform::TextField*>(s)) t->onClick = nullptr;
    if (auto* m = dynamic_cast<tarvo::platform::Eingabemaske*>(s)) {
      m->onEingabeAenderung = nullptr;
      m->onEingabefertig = nullptr;
    }
    if (auto* i = dynamic_cast<tarvo::platform::IniEingabe*>(s)) {
      i->onEingabeFertig = nullptr;
      i->onLostFocus = nullptr;
    }
    if (auto* f = dynamic_cast<tarvo::platform::Fußzeile*>(s)) f->onTasteClick = nullptr;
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
  order_.push_back(key);
  // The two entry controls open over the rows created after them.
  for (const char* top : {tarvo::kinder::Eingabemaske, tarvo::kinder::IniEingabe}) {
    if (QWidget* t = componentWidget(top, 0)) t->raise();
  }
  return *w;
}

tarvo::platform::VarIn& PanelContainer::createVarIn(const std::string& name, int index) {
  return add(name, index, new runtime::InputField(rt_, widget_.get()));
}

tarvo::platform::TextField& PanelContainer::createTextField(const std::string& name, int index) {
  return add(name, index, new runtime::TextFieldWidget(rt_, widget_.get()));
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
  // The mask shows the label and unit of the row its target field belongs to.
  mask->rowTexts = [this](tarvo::platform::VarIn* target) {
    family::RowTexts t;
    for (const auto& [key, entry] : components_) {
      if (key.first != tarvo::kinder::Sollwert || entry.first != target) continue;
      if (auto* b =
              dynamic_cast<runtime::TextFieldWidget*>(component(tarvo::kinder::Beschriftung, key.second)))
        t.label = b->text();
      if (auto* e = dynamic_cast<runtime::TextFieldWidget*>(component(tarvo::kinder::Einheit, key.second)))
        t.unit = e->text();
      break;
    }
    return t;
  };
  // A field bound to an item of whole numbers takes no fraction: the
  // machine's integer arrays would cut it.
  mask->wholeNumbersOnly = [this](tarvo::platform::VarIn* target) {
    const auto* f = dynamic_cast<runtime::InputField*>(target);
    return f != nullptr && rt_.store().numberKind(f->boundItem()) == runtime::NumberKind::Integer;
  };
  return add(name, 0, mask);
}

tarvo::platform::IniEingabe& PanelContainer::createIniEingabe(const std::string& name) {
  auto* ini = new family::IniInput(rt_, widget_.get());
  // The limits editor names the row it edits, by the row's label.
  ini->rowName = [this](tarvo::platform::VarIn* target) {
    for (const auto& [key, entry] : components_) {
      if (key.first != tarvo::kinder::Sollwert || entry.first != target) continue;
      if (auto* b =
              dynamic_cast<runtime::TextFieldWidget*>(component(tarvo::kinder::Beschriftung, key.second)))
        return b->text();
      break;
    }
    return std::string();
  };
  return add(name, 0, ini);
}

tarvo::platform::Fußzeile& PanelContainer::createFußzeile(const std::string& name) {
  return add(name, 0, new family::Footer(rt_, env_, widget_.get()));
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

QWidget* PanelContainer::componentWidget(const std::string& name, int index) const {
  const auto it = components_.find({name, index});
  return it == components_.end() ? nullptr : it->second.second;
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
  // A new background replaces what was drawn on the old one.
  layer_ = QImage();
  transient_.clear();
  widget_->update();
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
  const auto* pic = dynamic_cast<QtPicture*>(picture_.get());
  for (const QRect& r : region) {
    p.setClipRect(r);
    p.fillRect(widget_->rect(), kPanelColor);
    if (pic != nullptr) p.drawImage(0, 0, pic->image());
    if (!layer_.isNull()) p.drawImage(0, 0, layer_);
  }
  p.setClipping(false);
  for (const Drawing& d : transient_) drawOne(p, d);
}

}  // namespace panel::host
