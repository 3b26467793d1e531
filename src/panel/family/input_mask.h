// The pop-up numeric input mask (Eingabemaske): a touch keypad that edits
// its target field's value in place. It shows the row's label and unit, the
// field's current value and its input limits. An entry outside the limits
// (or not a number) is marked red with the reason in the panel language, and
// OK stays disabled until the entry is valid: the mask never clamps. A key
// the keypad does not have (a letter typed on a keyboard) is not dropped:
// it stands in the entry, refused with the reason, until it is taken back. Each
// accepted value raises EingabeAenderung; leaving the mask raises
// Eingabefertig. A keyboard works as the keypad: digits, the decimal point
// (or comma), "-" for the sign, Backspace, Delete (clear), Enter (OK) and
// Escape (leave).
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "panel/family/keypad.h"
#include "panel/runtime/component.h"
#include "panel/runtime/fields.h"
#include "tarvo/platform/family.h"

class QPushButton;
class QLabel;

namespace panel::family {

// What the mask shows of the row its target belongs to.
struct RowTexts {
  std::string label;
  std::string unit;
};

// The mask's own language texts, looked up in the panel language under
// these keys first; built-in German, English and Arabic texts stand in for
// missing ones. "%1" is replaced by the limit.
inline constexpr const char* kTextNotANumber = "Eingabemaske.KeineZahl";
inline constexpr const char* kTextBelowLower = "Eingabemaske.UnterGrenze";
inline constexpr const char* kTextAboveUpper = "Eingabemaske.UeberGrenze";
inline constexpr const char* kTextMin = "Eingabemaske.Min";
inline constexpr const char* kTextMax = "Eingabemaske.Max";
inline constexpr const char* kTextClose = "Eingabemaske.Fertig";
inline constexpr const char* kTextWholeNumber = "Eingabemaske.Ganzzahl";
// "%1": the character the keypad does not have.
inline constexpr const char* kTextOnlyKeypad = "Eingabemaske.NurZiffern";

// The first character of `text` that no keypad key types (digits, the
// point, the sign); empty when there is none.
QString foreignCharacter(const QString& text);

class InputMask : public runtime::Component<tarvo::platform::Eingabemaske> {
 public:
  // The smallest key side in pixels: a fingertip on an 800-pixel panel.
  static constexpr int kMinKeyPixels = Keypad::kMinKeyPixels;

  InputMask(runtime::Runtime& rt, QWidget* parent);

  [[nodiscard]] bool open() const override { return open_; }
  // Opening shows the mask with an empty entry; closing hides it.
  void setOpen(bool o) override;
  void setTarget(tarvo::platform::VarIn* field) override;

  // The host tells the mask which label and unit belong to a field.
  std::function<RowTexts(tarvo::platform::VarIn*)> rowTexts;
  // The runtime tells the mask whether a field's item holds whole numbers
  // only (16- or 32-bit integers): such a field refuses a fraction, where the
  // machine would otherwise cut 12.5 to 12 in its array. Unset: any number.
  std::function<bool(tarvo::platform::VarIn*)> wholeNumbersOnly;

  // --- operator and tools ---------------------------------------------------
  [[nodiscard]] tarvo::platform::VarIn* target() const { return target_; }
  // Replaces the entry text (as typing would) and checks it.
  void setEntry(const std::string& text);
  [[nodiscard]] const std::string& entry() const { return entry_; }
  // One keypad key: "0".."9", ".", "-", "C" (clear), "<" (back space),
  // "OK", "X" (leave). False when the key is disabled or unknown.
  bool pressKey(const std::string& key);
  // OK is enabled: the entry is a number within the target's limits.
  [[nodiscard]] bool okEnabled() const;
  // The check of the entry now and, when it fails, the reason as shown.
  [[nodiscard]] const runtime::EntryCheck& check() const { return check_; }
  [[nodiscard]] const std::string& refusal() const { return refusal_; }
  // The entry is marked red (a non-empty entry that is not valid).
  [[nodiscard]] bool entryRed() const;
  // OK: the target takes the entry and EingabeAenderung follows; false (no
  // change, no event) when the entry is not valid or there is no target.
  bool confirm();
  // Types `text` and confirms it.
  bool type(const std::string& text);
  // The operator leaves the mask: Eingabefertig.
  void finish();
  // What the mask shows: label, unit, current value, limits.
  [[nodiscard]] std::string shownLabel() const;
  [[nodiscard]] std::string shownUnit() const;
  [[nodiscard]] std::string shownValue() const;
  [[nodiscard]] std::string shownLimits() const;
  // The keypad buttons, for tests of their size.
  [[nodiscard]] std::vector<QPushButton*> keys() const;

  // The keypad key a keyboard key stands for ("" for none).
  [[nodiscard]] static std::string keyFor(int qtKey, const QString& text);
  // What a keyboard key types that the keypad has no key for (a letter, a
  // blank, "+"): its text; empty for a key that types nothing or one the
  // keypad has.
  [[nodiscard]] static QString foreignKey(int qtKey, const QString& text);
  // The mask's texts where the panel project has none.
  static const runtime::BuiltinTexts& builtinTexts();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void fontChanged() override;
  void placed() override { layoutKeys(); }

 private:
  void build();
  void layoutKeys();
  void refresh();
  [[nodiscard]] std::string tr(const char* key) const;

  bool open_ = false;
  tarvo::platform::VarIn* target_ = nullptr;
  std::string entry_;
  runtime::EntryCheck check_;
  // The entry is a number within the limits, but a fraction for a field of
  // whole numbers.
  bool fraction_ = false;
  std::string refusal_;
  QLabel* title_ = nullptr;
  QLabel* current_ = nullptr;
  QLabel* limits_ = nullptr;
  QLabel* entryLabel_ = nullptr;
  QLabel* reason_ = nullptr;
  Keypad pad_;
  QPushButton* leave_ = nullptr;
};

}  // namespace panel::family
