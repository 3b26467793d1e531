// The INI value input (IniEingabe): the service entry of a row's lower and
// upper entry limit and its access level. The limits must lie within the
// absolute bounds, the lower not above the upper; an entry that breaks this
// is refused with the reason shown and nothing is taken. The access level
// lies between 0 and the panel's current level: nobody can lock a row
// against the level they work at, nor against service. Finishing raises
// EingabeFertig; the focus leaving the input raises LostFocus. The values
// are typed on the on-screen keypad into the field tapped last (a touch-only
// panel has nothing else) or on a keyboard.
#pragma once

#include <QFont>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "panel/family/keypad.h"
#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/component.h"
#include "tarvo/platform/family.h"

class QLineEdit;
class QLabel;
class QPushButton;

namespace panel::family {

inline constexpr const char* kTextIniLower = "IniEingabe.Untergrenze";
inline constexpr const char* kTextIniUpper = "IniEingabe.Obergrenze";
inline constexpr const char* kTextIniLevel = "IniEingabe.Stufe";
inline constexpr const char* kTextIniOutside = "IniEingabe.Ausserhalb";
inline constexpr const char* kTextIniOrder = "IniEingabe.Reihenfolge";
inline constexpr const char* kTextIniNotANumber = "IniEingabe.KeineZahl";
inline constexpr const char* kTextIniLevelRange = "IniEingabe.StufeBereich";
inline constexpr const char* kTextIniCancel = "IniEingabe.Abbrechen";
inline constexpr const char* kTextIniRow = "IniEingabe.Zeile";

class IniInput : public runtime::Component<tarvo::platform::IniEingabe> {
 public:
  // Access levels an operator can give a row.
  static constexpr int kMaxLevel = 99;

  IniInput(runtime::Runtime& rt, QWidget* parent);
  ~IniInput() override;

  void setText1(const std::string& t) override;
  void setText2(const std::string& t) override;
  [[nodiscard]] tarvo::Value level() const override { return level_; }
  void setLevel(std::int16_t level) override;
  [[nodiscard]] tarvo::Value upper() const override { return upper_; }
  void setUpper(double v) override;
  [[nodiscard]] tarvo::Value lower() const override { return lower_; }
  void setLower(double v) override;
  void setAbsUpper(double v) override;
  void setAbsLower(double v) override;
  [[nodiscard]] bool open() const override { return open_; }
  void setOpen(bool o) override;
  void setTarget(tarvo::platform::VarIn* field) override;
  void setDesignFlags(bool passwort, bool grenzen) override;

  // --- operator and tools ---------------------------------------------------
  [[nodiscard]] const std::string& text1() const { return text1_; }
  [[nodiscard]] const std::string& text2() const { return text2_; }
  [[nodiscard]] double absUpper() const { return absUpper_; }
  [[nodiscard]] double absLower() const { return absLower_; }
  [[nodiscard]] tarvo::platform::VarIn* target() const { return target_; }
  [[nodiscard]] bool passwort() const { return passwort_; }
  [[nodiscard]] bool grenzen() const { return grenzen_; }
  // The operator enters lower, upper and level in the open entry and
  // finishes: taken and EingabeFertig raised when valid; otherwise refused
  // (false), the reason in refusal(). A closed entry takes nothing.
  bool enter(double lower, double upper, std::int16_t level);
  // Finishes with what the edits hold now (the OK key).
  bool finish();
  // One keypad key into the active field: "0".."9", ".", "-" (sign), "<"
  // (back), "C" (clear), "OK" (finish). False when the key does not apply.
  bool pressKey(const std::string& key);
  // The field the keypad types into: 0 lower, 1 upper, 2 level.
  [[nodiscard]] int activeField() const;
  void setActiveField(int index);
  [[nodiscard]] std::string fieldText(int index) const;
  [[nodiscard]] const Keypad& keypad() const { return pad_; }
  // Leaves the open entry without taking anything (the Cancel key, Escape):
  // closes and hides it and raises onCancel; no EingabeFertig, so the row's
  // preset and the database stay as they are.
  void cancel();
  // The host gives back the page around the entry after a cancel.
  std::function<void()> onCancel;
  // The host names the row a field belongs to (its label).
  std::function<std::string(tarvo::platform::VarIn*)> rowName;
  // The face the rows show their values in: the entry's texts are never
  // smaller (looked up at each opening; the layout sets it late).
  std::function<QFont()> rowFace;
  // The heading as shown: the row the entry edits.
  [[nodiscard]] std::string heading() const;
  [[nodiscard]] QPushButton* cancelKey() const { return cancel_; }
  [[nodiscard]] QLineEdit* edit(int index) const;
  [[nodiscard]] const std::string& refusal() const { return refusal_; }
  // The focus leaves the input: LostFocus.
  void blur();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void fontChanged() override;
  void placed() override { layoutEdits(); }

 private:
  void build();
  void layoutEdits();
  void refresh();
  void focusMoved(QWidget* from, QWidget* to);
  void activate(QLineEdit* e);
  // A character the keypad does not type: refused with the reason.
  void refuseForeign(const QString& character);
  [[nodiscard]] std::string tr(const char* key) const;

  std::string text1_, text2_;
  tarvo::Value level_, upper_, lower_;
  double absUpper_ = 0, absLower_ = 0;
  bool open_ = false;
  tarvo::platform::VarIn* target_ = nullptr;
  bool passwort_ = false, grenzen_ = false;
  std::string refusal_;
  QLabel* caption_ = nullptr;
  QLabel* bounds_ = nullptr;
  QLabel* reason_ = nullptr;
  QLabel* lowerLabel_ = nullptr;
  QLabel* upperLabel_ = nullptr;
  QLabel* levelLabel_ = nullptr;
  QLineEdit* lowerEdit_ = nullptr;
  QLineEdit* upperEdit_ = nullptr;
  QLineEdit* levelEdit_ = nullptr;
  QLineEdit* active_ = nullptr;
  Keypad pad_;
  QPushButton* cancel_ = nullptr;
  QMetaObject::Connection focusConn_;
};

// The limit dialog's texts, where the project has none.
const runtime::BuiltinTexts& iniInputTexts();

}  // namespace panel::family
