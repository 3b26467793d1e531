// PanelContainer: the control's container on the panel. One QWidget panel of
// the control's size (twips / twips per pixel) holds the component widgets
// the control asks for, placed from twips; it draws the background picture
// from the top-left, keeps what is drawn while persistent drawing is on as
// part of the background, and records every drawing primitive for tools.
// The cycle timer is a QTimer on the same event loop.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "panel/host/panel_host.h"
#include "panel/runtime/component.h"
#include "panel/runtime/fields.h"
#include "tarvo/platform/host.h"

namespace panel::errors {
class ErrorServer;
}
namespace panel::family {
class Environment;
class Footer;
class Frame;
class Gauge;
class IniInput;
class InputMask;
class PanelHeader;
}  // namespace panel::family
namespace panel::runtime {
class Runtime;
class Subscription;
}  // namespace panel::runtime

namespace panel::host {

class PanelContainer;
class QtPicture;
class QtPictureLoader;

// The panel widget: background, persistent layer, then the drawing of the
// moment; the components are its children.
class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(PanelContainer& c);

 protected:
  void paintEvent(QPaintEvent* e) override;
  // A tap between the rows goes to the row whose touch area it is in.
  void mousePressEvent(QMouseEvent* e) override;
  // A component moved, resized, shown, hidden or restacked: what lies
  // beneath the output rows there may have changed.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  PanelContainer& c_;
};

// The cycle timer.
class HostTimer : public tarvo::platform::Timer {
 public:
  HostTimer();
  [[nodiscard]] bool enabled() const override { return enabled_; }
  void setEnabled(bool e) override;
  [[nodiscard]] std::int32_t interval() const override { return interval_; }
  void setInterval(std::int32_t milliseconds) override;
  // One tick now, as the timer would give it; nothing while disabled.
  bool tick();
  // Keep the QTimer from running (ticks come only through tick()).
  void setManual(bool manual);

 private:
  void sync();
  QTimer timer_;
  bool enabled_ = false;
  bool manual_ = false;
  std::int32_t interval_ = 0;
};

// A plain label: its caption in the panel's font, left and centred vertically.
class PlainLabel : public runtime::Component<tarvo::platform::Label> {
 public:
  PlainLabel(runtime::Runtime& rt, QWidget* parent);
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(const std::string& c) override;

  // The panel lines the label up with a leader control: whenever the
  // leader moves or the control places the label, the label takes the
  // rectangle `rule` gives for its own one (as the control placed it) and
  // the leader's. The control's position stays what it set.
  using Rule = std::function<QRect(const QRect& own, const QRect& leader)>;
  void follow(QWidget* leader, Rule rule);
  // How the caption is drawn: the face (unset: the label's font) and, for
  // a value, right-aligned as in an input field.
  std::function<QFont()> face;
  bool asValue = false;
  // The caption stands at the top of the label (a line of the face high)
  // rather than in its middle.
  bool onTop = false;
  // The rectangle the shown caption takes in the label.
  [[nodiscard]] QRectF shownTextRect() const;
  [[nodiscard]] QFont shownFont() const { return face ? face() : font(); }
  // The machine item whose value the caption shows (runtime::SourceWatch):
  // while it is not current the caption is grey with the amber corner, or
  // a dash when there is no value to show.
  // A caption given before is a placeholder, not a value: a dash until the
  // control gives one.
  void watchSource(const std::string& item);
  [[nodiscard]] runtime::ValueState valueState() const;
  [[nodiscard]] std::string shownCaption() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void placed() override { lineUp(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lineUp();
  [[nodiscard]] QRectF textArea() const;
  [[nodiscard]] Qt::Alignment textAlignment() const;

  std::string caption_;
  QPointer<QWidget> leader_;
  Rule rule_;
  runtime::SourceWatch source_;
  bool placeholder_ = false;
};

class PanelContainer : public tarvo::platform::Container, public tarvo::platform::Zeichenflaeche {
 public:
  using Key = std::pair<std::string, int>;

  PanelContainer(runtime::Runtime& rt, family::Environment& env, errors::ErrorServer* errors,
                 std::vector<Drawing>& drawings, float twipsPerPixel, const QtPictureLoader& pictures);
  ~PanelContainer() override;

  // --- Container ------------------------------------------------------
  tarvo::platform::VarIn& createVarIn(const std::string& name, int index) override;
  tarvo::platform::TextField& createTextField(const std::string& name, int index) override;
  tarvo::platform::VarServer& createVarServer(const std::string& name) override;
  tarvo::platform::LangSelect& createLangSelect(const std::string& name) override;
  tarvo::platform::Tacho& createTacho(const std::string& name, int index) override;
  tarvo::platform::Eingabemaske& createEingabemaske(const std::string& name) override;
  tarvo::platform::IniEingabe& createIniEingabe(const std::string& name) override;
  tarvo::platform::Fußzeile& createFußzeile(const std::string& name) override;
  tarvo::platform::Header& createHeader(const std::string& name) override;
  tarvo::platform::Feld& createFeld(const std::string& name, int index) override;
  tarvo::platform::Label& createLabel(const std::string& name) override;
  tarvo::platform::Timer& createTimer(const std::string& name) override;

  tarvo::platform::Zeichenflaeche& surface() override { return *this; }
  [[nodiscard]] float width() const override { return widthTwips_; }
  [[nodiscard]] float height() const override { return heightTwips_; }
  void setWidth(float twips) override;
  void setHeight(float twips) override;
  [[nodiscard]] float twipsPerPixelX() const override { return tpp_; }
  [[nodiscard]] float twipsPerPixelY() const override { return tpp_; }

  // --- Zeichenflaeche -------------------------------------------------
  void setPicture(std::shared_ptr<tarvo::platform::Picture> picture) override;
  [[nodiscard]] bool autoRedraw() const override { return autoRedraw_; }
  void setAutoRedraw(bool on) override { autoRedraw_ = on; }
  void line(float x1, float y1, float x2, float y2, tarvo::platform::Farbe color) override;
  void box(float x1, float y1, float x2, float y2, tarvo::platform::Farbe color) override;

  // --- for the host and tools -----------------------------------------
  [[nodiscard]] QWidget& widget() { return *widget_; }
  // The panel's size in pixels.
  void resizePixels(int w, int h);
  [[nodiscard]] tarvo::platform::Steuerelement* component(const std::string& name, int index) const;
  // Where a tap opens setpoint row `row`, in the panel's pixels: its label,
  // value and unit, grown into the gaps to its neighbours up to a
  // fingertip's height (kMinTouchPixels); empty for a row not shown.
  [[nodiscard]] QRect touchRect(int row) const;
  static constexpr int kMinTouchPixels = 40;
  // A tap at `at` on the panel outside any control: taken by the row whose
  // touch area holds it, as a tap on its value; false for none.
  bool tapRow(QPoint at);
  [[nodiscard]] QWidget* componentWidget(const std::string& name, int index) const;
  // The components as the panel made them, for the host and tools; null
  // where the control has not created that one.
  [[nodiscard]] runtime::InputField* inputField(const std::string& name, int index) const;
  [[nodiscard]] runtime::InputField* setpointField(int row) const;
  [[nodiscard]] runtime::InputField* inputField(const tarvo::platform::VarIn* v) const;
  [[nodiscard]] runtime::TextFieldWidget* textField(const std::string& name, int index) const;
  [[nodiscard]] family::Gauge* gauge(int index) const;
  [[nodiscard]] PlainLabel* label(const std::string& name) const;
  // Whether `w` is a frame the control drew around rows.
  [[nodiscard]] bool isFrame(const QWidget* w) const;
  [[nodiscard]] family::InputMask* inputMask() const;
  [[nodiscard]] family::IniInput* iniInput() const;
  [[nodiscard]] family::Footer* footer() const;
  [[nodiscard]] family::PanelHeader* header() const;
  [[nodiscard]] tarvo::platform::VarServer* varServer(const std::string& name) const;
  [[nodiscard]] HostTimer* timer(const std::string& name) const;
  // Every component in the order the control created them.
  [[nodiscard]] const std::vector<Key>& creationOrder() const { return order_; }
  [[nodiscard]] const std::map<std::string, std::unique_ptr<HostTimer>>& timers() const { return timers_; }
  [[nodiscard]] const std::shared_ptr<tarvo::platform::Picture>& picture() const { return picture_; }
  [[nodiscard]] bool manualTimers() const { return manualTimers_; }
  void setManualTimers(bool manual);
  // Whether row `row` shows a machine item of whole numbers, as the host
  // knows from where the row's value is read; empty where no machine item is
  // known behind the row (the kind of the row's own item decides then).
  std::function<std::optional<bool>(int row)> rowWholeNumbers;

  // Draws the background, the persistent layer and the drawing of the
  // moment within `region` of the panel.
  void paint(QPainter& p, const QRegion& region);
  // The one colour the panel shows beneath `w` (picture, persistent and
  // momentary drawing, the components beneath it), when it is one colour
  // throughout w's rectangle.
  [[nodiscard]] std::optional<QColor> plainBeneath(const QWidget& w) const;
  // What the panel shows within `area` changed (null: anywhere): the output
  // rows there look again at what lies beneath them.
  void beneathChanged(const QRect& area) const;
  // Drops every event callback the control connected: after this no
  // component, subscription or timer calls into the control any more (the
  // instance is about to be deleted; tearing the widgets down moves focus).
  void detachControl();

 private:
  template <class W>
  W& add(const std::string& name, int index, W* w);

  // The angle row: its value in the field column, in the field face, its
  // unit beside it on the same line.
  void lineUpAngleRow();
  bool angleRowLinedUp_ = false;
  void draw(const char* shape, float x1, float y1, float x2, float y2, tarvo::platform::Farbe color);
  void drawOne(QPainter& p, const Drawing& d) const;
  [[nodiscard]] int px(float twips) const;

  runtime::Runtime& rt_;
  family::Environment& env_;
  errors::ErrorServer* errors_;
  std::vector<Drawing>& drawings_;
  // Where the control's pictures come from.
  const QtPictureLoader& pictures_;
  float tpp_;
  float widthTwips_ = 0;
  float heightTwips_ = 0;
  std::unique_ptr<PanelWidget> widget_;
  std::map<Key, std::pair<tarvo::platform::Steuerelement*, QWidget*>> components_;
  std::vector<Key> order_;
  // The same components by what they are: one of these is set, the one of
  // the kind the control created under that key.
  struct Made {
    runtime::InputField* field = nullptr;
    runtime::TextFieldWidget* text = nullptr;
    family::Gauge* gauge = nullptr;
    family::Frame* frame = nullptr;
    PlainLabel* label = nullptr;
    family::InputMask* mask = nullptr;
    family::IniInput* ini = nullptr;
    family::Footer* footer = nullptr;
    family::PanelHeader* header = nullptr;
  };
  [[nodiscard]] const Made* made(const std::string& name, int index) const;
  void record(const Key& key, runtime::InputField* w) { made_[key].field = w; }
  void record(const Key& key, runtime::TextFieldWidget* w) { made_[key].text = w; }
  void record(const Key& key, family::Gauge* w) { made_[key].gauge = w; }
  void record(const Key& key, family::Frame* w) { made_[key].frame = w; }
  void record(const Key& key, PlainLabel* w) { made_[key].label = w; }
  void record(const Key& key, family::InputMask* w) { made_[key].mask = w; }
  void record(const Key& key, family::IniInput* w) { made_[key].ini = w; }
  void record(const Key& key, family::Footer* w) { made_[key].footer = w; }
  void record(const Key& key, family::PanelHeader* w) { made_[key].header = w; }
  std::map<Key, Made> made_;
  // The text fields by their widget: what a field finds beneath it.
  std::unordered_map<const QWidget*, const runtime::TextFieldWidget*> texts_;
  std::map<std::string, std::unique_ptr<runtime::Subscription>> servers_;
  std::map<std::string, std::unique_ptr<HostTimer>> timers_;
  std::shared_ptr<tarvo::platform::Picture> picture_;
  // picture_ as the loader made it (null: none, or not the loader's).
  const QtPicture* shownPicture_ = nullptr;
  QImage layer_;                    // what persistent drawing put on the background
  std::vector<Drawing> transient_;  // drawn over it until the picture changes
  bool autoRedraw_ = false;
  bool manualTimers_ = false;
};

}  // namespace panel::host
