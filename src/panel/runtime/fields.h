// The runtime's field widgets: the input field bound to a panel item
// (VWSVarIn) and the language text field (VWSIndex), plus the invisible
// subscription (VWSVarServer), the control's variable object and the
// language selector (VWSLangSelect).
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "panel/runtime/component.h"
#include "panel/runtime/kept_drawing.h"
#include "panel/runtime/variables.h"
#include "tarvo/platform/runtime.h"

class QPainter;

namespace panel::runtime {

// The colour of a value the operator entered through the input mask.
inline constexpr tarvo::platform::Farbe kOperatorGreen = 0x8000;

// How an operator entry compares with a field's input limits.
struct EntryCheck {
  enum class Result : std::uint8_t { Ok, NotANumber, BelowLower, AboveUpper };
  Result result = Result::NotANumber;
  tarvo::Value value;  // the entry as a value (Ok only)
  std::string limit;   // the limit text it broke (BelowLower, AboveUpper)
  [[nodiscard]] bool ok() const { return result == Result::Ok; }
};

// A text the operator typed, as a value: an integer within 16 bits an
// Integer, within 32 bits a Long, else a Double. False when it does not
// read as a number.
bool entryValue(const std::string& text, tarvo::Value& out);

// A limit text without the blanks around it (the control hands the limits
// over as Str() gives them, a positive number with a leading blank).
std::string trimmedLimit(const std::string& limit);

// The one rule for an operator entry, over a field's limit texts: the entry
// must read as a number (entryValue) and lie within the limits. A limit that
// is empty, does not read as a number or is not finite bounds nothing; the
// lower limit is checked first.
EntryCheck checkEntry(const std::string& text, const std::string& lowerLimit, const std::string& upperLimit);

// An operator entry into a field: within the field's limits it becomes the
// field's value and the field turns dark green; otherwise nothing changes.
// Raises Failure when the field's value cannot be written.
EntryCheck enterByOperator(tarvo::platform::VarIn& field, const std::string& text);

// A field's value as the field shows it: nothing for Empty, Null, an array
// or a value that cannot be read.
std::string shownValue(const tarvo::platform::VarIn& field);

// What a shown value is worth to the operator. Current: the machine's value
// now. Old: the last value the controller gave, which it no longer confirms
// (failing, or not polled for three cycles): drawn grey with an amber
// corner. None: there is no number to show (never read, or not a number
// such as NaN or an infinity): a dash with the amber corner.
enum class ValueState : std::uint8_t { Current, Old, None };

// A float value that is no number to show (NaN, an infinity).
bool invalidNumber(const tarvo::Value& v);
// The state of what shows `item`: its quality in the store, and None for a
// current scalar that is no number to show.
ValueState valueStateOf(const ItemStore& store, const std::string& item);
// The worse of two states.
ValueState worse(ValueState a, ValueState b);

// How a value that is not current is drawn: the text for None, the grey of
// an old value, the corner's amber.
inline constexpr const char* kNoValueText = "\xE2\x80\x93";  // an en dash
inline const QColor kOldValueGrey{0x98, 0x98, 0x98};
inline const QColor kNotCurrentAmber{0xE0, 0x8C, 0x00};
// The amber corner at the top left of `r`, `side` pixels along each edge
// (at least 6): away from a right-aligned value, which stays readable.
void drawNotCurrentCorner(QPainter& p, const QRect& r, int side);

// Follows the item a shown value comes from (the machine item behind a
// gauge, a label or a setpoint row), so that what shows it is drawn again
// when the item turns failing, stale or current, or changes.
class SourceWatch {
 public:
  SourceWatch(ItemStore& store, QObject* context, std::function<void()> onTurn);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;
  // The item to follow; empty: none (the value counts as current).
  void watch(const std::string& item);
  [[nodiscard]] const std::string& item() const { return item_; }
  [[nodiscard]] ValueState state() const { return valueStateOf(store_, item_); }

 private:
  ItemStore& store_;
  QObject* context_;
  std::function<void()> onTurn_;
  std::string item_;
  ItemStore::SubscriptionId sub_ = 0;
};

// VWSVarIn: shows and edits the value of its panel item. Unbound, it keeps
// a value of its own.
class InputField : public Component<tarvo::platform::VarIn> {
 public:
  InputField(Runtime& rt, QWidget* parent);
  ~InputField() override;

  void bind(const std::string& item) override;
  [[nodiscard]] const std::string& boundItem() const { return item_; }
  [[nodiscard]] tarvo::Value value() const override;
  void setValue(const tarvo::Value& v) override;
  void setDisplayVariant(std::int16_t variant) override;
  void setOutputPresentation(std::int32_t presentation) override;
  [[nodiscard]] std::string upperLimit() const override { return upper_; }
  void setUpperLimit(const std::string& limit) override;
  [[nodiscard]] std::string lowerLimit() const override { return lower_; }
  void setLowerLimit(const std::string& limit) override;
  [[nodiscard]] bool enabled() const override { return enabled_; }
  void setEnabled(bool e) override;
  [[nodiscard]] tarvo::platform::Farbe foreColor() const override { return foreColor_; }
  void setForeColor(tarvo::platform::Farbe c) override;

  // --- operator and tools -------------------------------------------------
  [[nodiscard]] std::optional<std::int16_t> displayVariant() const { return variant_; }
  [[nodiscard]] std::optional<std::int32_t> outputPresentation() const { return presentation_; }
  // The value as the field shows it (empty when the item cannot be read).
  [[nodiscard]] std::string displayText() const { return shownValue(*this); }
  // The colour the value is drawn in and what it is drawn on.
  [[nodiscard]] QColor shownColor() const;
  [[nodiscard]] QColor background() const;
  // An operator entry through the input mask (runtime::enterByOperator).
  EntryCheck enterByOperator(const std::string& text) { return runtime::enterByOperator(*this, text); }
  // The operator presses the field: raises MouseDown unless the field is
  // disabled or hidden (or nobody listens); false when it raised nothing.
  bool press(float xTwips = 0, float yTwips = 0);
  // The row being edited: a thick frame while the keypad or the limits
  // editor is open for it.
  void setMarked(bool m);
  [[nodiscard]] bool marked() const { return marked_; }
  // The machine item the row's value comes from: while it is not current
  // the value is drawn grey with an amber corner, or as a dash when it was
  // never read; a value that is no number (NaN, an infinity) is a dash with
  // the corner too. A pending entry (the operator's green) keeps its colour
  // and gets the corner only. Empty: the row follows no item. What the row
  // held before its item was first read is no value of the machine: a dash
  // until the control gives the row one while the item can be read.
  void watchSource(const std::string& item);
  [[nodiscard]] const std::string& source() const { return source_.item(); }
  [[nodiscard]] ValueState valueState() const;
  [[nodiscard]] bool notCurrent() const { return valueState() != ValueState::Current; }
  // The text drawn for the value (displayText(), or the dash).
  [[nodiscard]] std::string shownText() const;
  // A press on the field while it is disabled (visible): the host may say
  // why it is locked.
  std::function<void()> onDisabledPress;
  // What the panel shows beneath an output row, when it is one colour
  // throughout the row's rectangle (the host knows its background and what
  // lies beneath the row); empty otherwise. Given one, the row fills it and
  // is opaque: nothing beneath it is painted again when its value changes.
  // The host calls beneathChanged() whenever the answer may have changed.
  std::function<std::optional<QColor>()> plainBeneath;
  void beneathChanged() { showOpaque(); }
  // Whether the row paints every one of its pixels.
  [[nodiscard]] bool opaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
  // The field is kept as drawn from its second paint with the same look
  // (value, colours, frame, marks, size) on; off, every paint draws it anew
  // (for comparing the two).
  void setDrawingKept(bool on);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  // An output row shows on the panel's rows; any other field has a box.
  [[nodiscard]] bool output() const;
  void showOpaque();
  // What the field's drawing depends on: everything drawField reads.
  struct Look {
    QSize size;
    bool output = false;
    std::optional<QRgb> beneath;
    QRgb background = 0;
    std::int16_t variant = 0;
    bool marked = false;
    bool notCurrent = false;
    QRgb color = 0;
    QFont font;
    QString text;
    bool operator==(const Look&) const = default;
  };
  [[nodiscard]] Look look() const;
  void drawField(QPainter& p, const Look& l) const;
  KeptDrawing<Look> drawing_;
  bool opaqueDrawing_ = false;

  std::string item_;
  ItemStore::SubscriptionId sub_ = 0;
  tarvo::Value local_;
  std::optional<std::int16_t> variant_;
  std::optional<std::int32_t> presentation_;
  std::string upper_, lower_;
  bool enabled_ = true;
  bool marked_ = false;
  tarvo::platform::Farbe foreColor_ = 0;
  SourceWatch source_;
  bool unreadCopy_ = false;        // the value was there before the source was read
  std::optional<QColor> beneath_;  // the plain colour an output row fills
};

// VWSIndex: shows the language text of its key.
class TextFieldWidget : public Component<tarvo::platform::TextField> {
 public:
  TextFieldWidget(Runtime& rt, QWidget* parent);

  [[nodiscard]] std::string textKey() const override { return key_; }
  void setTextKey(const std::string& key) override;
  [[nodiscard]] tarvo::platform::Farbe foreColor() const override { return foreColor_; }
  void setForeColor(tarvo::platform::Farbe c) override;
  [[nodiscard]] std::string fontClass() const override { return fontClass_; }
  // "LSU" + n: DejaVu Sans Bold of n points. Another class keeps the font.
  void setFontClass(const std::string& fontClass) override;
  [[nodiscard]] std::int16_t alignment() const override { return alignment_; }
  void setAlignment(std::int16_t a) override;

  // --- tools ----------------------------------------------------------------
  // The text the field shows now.
  [[nodiscard]] std::string text() const;
  // The horizontal alignment it draws with (Qt::AlignLeft, AlignHCenter or
  // AlignRight) and whether the text runs right to left.
  [[nodiscard]] Qt::Alignment effectiveAlignment() const;
  [[nodiscard]] bool rightToLeft() const { return alignment_ >= 3; }
  // The operator clicks the field (raises Click).
  void click();

  // Where the text goes: the area of the field it is drawn in and its
  // alignment there. The panel around the field may narrow the area (a
  // label's text kept clear of its value) or centre it (a caption over its
  // gauge): `textPlace` gets the field's own place and gives the one used.
  struct TextPlace {
    QRectF area;
    Qt::Alignment alignment;
  };
  std::function<TextPlace(const TextPlace&)> textPlace;
  // The rectangle the shown text takes in the field (its advance, the
  // field's height), for checks of what an operator sees.
  [[nodiscard]] QRectF shownTextRect() const;
  // The colour the text is drawn in.
  [[nodiscard]] QColor shownColor() const;
  // Where the text puts ink now, in the field's coordinates: its advance
  // and its glyphs' reach, with the smoothed edges.
  [[nodiscard]] QRect inkBounds() const;
  // Called when the text, its face, its place or its alignment changed:
  // where it puts ink may have moved.
  std::function<void()> onInkChanged;
  // The text is kept as drawn from its second paint with the same look
  // (text, font, place, colour, size) on; off, every paint draws it anew
  // (for comparing the two).
  void setDrawingKept(bool on);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  // The text as it is laid out: what it says, in which face, where and in
  // which direction.
  struct Laid {
    QString text;
    QFont font;
    QRectF area;
    Qt::Alignment alignment;
    bool rightToLeft = false;
    bool operator==(const Laid&) const = default;
  };
  // Where the text can put ink, kept for the layout it was measured for: a
  // repaint that only touches the field's empty part (a neighbour drawn
  // again beside its label) has nothing to draw.
  struct TextBounds {
    Laid laid;
    QRect bounds;
  };
  // What the text's drawing depends on.
  struct Look {
    Laid laid;
    QRgb color = 0;
    QSize size;
    bool operator==(const Look&) const = default;
  };
  [[nodiscard]] Laid laidOut(const QString& shown, const TextPlace& at) const {
    return {shown, font(), at.area, at.alignment, rightToLeft()};
  }
  [[nodiscard]] TextPlace shownPlace() const;
  [[nodiscard]] QRect textBounds(const QString& shown, const TextPlace& at);
  [[nodiscard]] QRect inkArea(const QString& shown, const QRect& bounds) const;
  void inkChanged() const {
    if (onInkChanged) onInkChanged();
  }

  KeptDrawing<Look> drawing_;
  std::string key_;
  tarvo::platform::Farbe foreColor_ = 0;
  std::string fontClass_;
  std::int16_t alignment_ = 0;
  std::optional<TextBounds> bounds_;
};

// The contrast of two colours as the readability rules count it: 1 (the
// same) to 21 (black on white), from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// A grey text is a disabled one (a row locked by its level): drawn at least
// 4.5:1 against `background`, darker than given where that is too faint.
// Other colours are drawn as given.
QColor readableGrey(const QColor& text, const QColor& background);

// The darkest of the panel's own row backgrounds: a grey label must read on
// it.
inline const QColor kDarkestRowBackground{0xD6, 0xDB, 0xE0};

// VWSVarServer over the store: change events on the event loop.
class Subscription : public QObject, public tarvo::platform::VarServer {
 public:
  explicit Subscription(Runtime& rt, QObject* parent = nullptr);
  ~Subscription() override;

  [[nodiscard]] std::string varName() const override { return item_; }
  void setVarName(const std::string& item) override;
  // Unbound: Empty. Raises the store's failure for an unknown or failing item.
  [[nodiscard]] tarvo::Value value() override;

 private:
  Runtime& rt_;
  std::string item_;
  ItemStore::SubscriptionId sub_ = 0;
};

// The control's variable object: reads and writes the store, logs each write
// that took effect and feeds the audit trail.
class ControlVariables : public tarvo::platform::VariableObject {
 public:
  explicit ControlVariables(Runtime& rt) : rt_(rt) {}
  std::int32_t write(const std::string& item, const tarvo::Value& value) override;
  tarvo::Value read(const std::string& item) override;

 private:
  Runtime& rt_;
};

// VWSLangSelect over the runtime's languages.
class LanguageSelector : public tarvo::platform::LangSelect {
 public:
  explicit LanguageSelector(Runtime& rt) : rt_(rt) {}
  [[nodiscard]] std::string text(const std::string& key) override;

 private:
  Runtime& rt_;
};

}  // namespace panel::runtime
