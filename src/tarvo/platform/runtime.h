// What the control needs of the HMI runtime: the variable object that reads
// and writes items by name, the subscriptions to one item, the input fields
// bound to panel items, the language text fields and the language selector.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tarvo/platform/control.h"
#include "tarvo/platform/value.h"

namespace tarvo::platform {

// The process-wide variable access object. A call that fails raises Failure.
class VariableObject {
 public:
  VariableObject() = default;
  VariableObject(const VariableObject&) = delete;
  VariableObject& operator=(const VariableObject&) = delete;
  virtual ~VariableObject() = default;

  // Slot order of the legacy interface: the write comes before the read.
  // The item takes the whole value; the status is never looked at.
  virtual std::int32_t write(const std::string& item, const Value& value) = 0;
  // The item's current value; an array item comes back whole, from 0.
  virtual Value read(const std::string& item) = 0;
};

// VWSVarServer: an invisible subscription to one item.
class VarServer {
 public:
  static constexpr DispId kDispVarName = 7;
  static constexpr DispId kDispValue = 8;

  VarServer() = default;
  VarServer(const VarServer&) = delete;
  VarServer& operator=(const VarServer&) = delete;
  virtual ~VarServer() = default;

  // The bound item; empty while unbound. Binding raises no change event.
  [[nodiscard]] virtual std::string varName() const = 0;
  virtual void setVarName(const std::string& item) = 0;
  // The bound item's current value, read afresh.
  [[nodiscard]] virtual Value value() = 0;

  // Raised when the bound item's value changes.
  std::function<void()> onChange;
};

// VWSVarIn: an input and display field bound to a panel item.
class VarIn : public Steuerelement {
 public:
  static constexpr DispId kDispDisplayVariant = 4;
  static constexpr DispId kDispOutputPresentation = 5;
  static constexpr DispId kDispValue = 8;
  static constexpr DispId kDispUpperLimit = 21;
  static constexpr DispId kDispLowerLimit = 22;

  [[nodiscard]] std::string className() const override { return "VWSVarIn"; }

  // Design-time binding of the field to its panel item.
  virtual void bind(const std::string& item) = 0;
  [[nodiscard]] virtual Value value() const = 0;
  // A value the control sets is taken as it is, outside the input limits too.
  virtual void setValue(const Value& v) = 0;
  virtual void setDisplayVariant(std::int16_t variant) = 0;
  virtual void setOutputPresentation(std::int32_t presentation) = 0;
  // Input limits as text; they bound what the operator enters.
  [[nodiscard]] virtual std::string upperLimit() const = 0;
  virtual void setUpperLimit(const std::string& limit) = 0;
  [[nodiscard]] virtual std::string lowerLimit() const = 0;
  virtual void setLowerLimit(const std::string& limit) = 0;
  [[nodiscard]] virtual bool enabled() const = 0;
  virtual void setEnabled(bool e) = 0;
  [[nodiscard]] virtual Farbe foreColor() const = 0;
  virtual void setForeColor(Farbe c) = 0;

  // A mouse press on the field: button, shift state, x, y. A disabled field
  // raises none.
  std::function<void(std::int16_t, std::int16_t, float, float)> onMouseDown;
};

// VWSIndex: a language text field showing the text of its key.
class TextField : public Steuerelement {
 public:
  static constexpr DispId kDispForeColor = 19;
  static constexpr DispId kDispTextKey = 28;
  static constexpr const char* kClassName = "VWSIndex";

  [[nodiscard]] std::string className() const override { return kClassName; }

  // A key beginning with "@" selects a language text; any other key is
  // shown as it stands (the static design text).
  [[nodiscard]] virtual std::string textKey() const = 0;
  virtual void setTextKey(const std::string& key) = 0;
  [[nodiscard]] virtual Farbe foreColor() const = 0;
  virtual void setForeColor(Farbe c) = 0;
  // "LSU" followed by a size in points selects a font class of the runtime.
  [[nodiscard]] virtual std::string fontClass() const = 0;
  virtual void setFontClass(const std::string& fontClass) = 0;
  // 0 to 2 left, centre, right; 3 to 5 their right-to-left forms.
  [[nodiscard]] virtual std::int16_t alignment() const = 0;
  virtual void setAlignment(std::int16_t a) = 0;

  std::function<void()> onClick;
};

// VWSLangSelect: access to the language texts.
class LangSelect {
 public:
  static constexpr DispId kDispText = 34;

  LangSelect() = default;
  LangSelect(const LangSelect&) = delete;
  LangSelect& operator=(const LangSelect&) = delete;
  virtual ~LangSelect() = default;

  // The text of a key (without the leading "@") in the current language.
  [[nodiscard]] virtual std::string text(const std::string& key) = 0;
};

}  // namespace tarvo::platform
