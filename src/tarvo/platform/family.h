// What the control needs of the panel family's components: the gauge, the
// input mask, the INI value input, the footer key bar, the frame, the header
// and the environment object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tarvo/platform/control.h"
#include "tarvo/platform/runtime.h"
#include "tarvo/platform/value.h"

namespace tarvo::platform {

// The rotation-rate gauge.
class Tacho : public Steuerelement {
 public:
  static constexpr DispId kDispUnitText = 0x68030001;
  static constexpr DispId kDispValue = 0x68030002;
  static constexpr DispId kDispScaleEnd = 0x68030003;
  static constexpr DispId kDispScaleSwitch = 0x68030004;
  static constexpr DispId kDispScaleEndInUse = 0x68030005;
  static constexpr DispId kDispLimit = 0x68030006;

  [[nodiscard]] std::string className() const override { return "Tacho"; }

  virtual void setUnitText(const std::string& unit) = 0;
  virtual void setValue(std::int16_t v) = 0;
  // Used as the scale end while the scale switch is on.
  virtual void setScaleEnd(std::int16_t end) = 0;
  virtual void setScaleSwitch(bool on) = 0;
  // The scale end the gauge shows now.
  [[nodiscard]] virtual Value scaleEndInUse() const = 0;
  virtual void setLimit(std::int16_t limit) = 0;
};

// The pop-up numeric input mask; it edits its target field's value in place.
class Eingabemaske : public Steuerelement {
 public:
  static constexpr DispId kDispOpen = 0x68030000;
  static constexpr DispId kDispTarget = 0x68030001;

  [[nodiscard]] std::string className() const override { return "Eingabemaske"; }

  [[nodiscard]] virtual bool open() const = 0;
  virtual void setOpen(bool o) = 0;
  virtual void setTarget(VarIn* field) = 0;

  // A value in the mask was changed.
  std::function<void()> onEingabeAenderung;
  // The operator left the mask.
  std::function<void()> onEingabefertig;
};

// The INI value input: lower and upper entry limit and access level of a row.
class IniEingabe : public Steuerelement {
 public:
  static constexpr DispId kDispText1 = 0x68030002;
  static constexpr DispId kDispText2 = 0x68030003;
  static constexpr DispId kDispLevel = 0x68030004;
  static constexpr DispId kDispUpper = 0x68030005;
  static constexpr DispId kDispLower = 0x68030006;
  static constexpr DispId kDispAbsUpper = 0x68030007;
  static constexpr DispId kDispAbsLower = 0x68030008;
  static constexpr DispId kDispOpen = 0x68030009;
  static constexpr DispId kDispTarget = 0x6803000A;

  [[nodiscard]] std::string className() const override { return "IniEingabe"; }

  virtual void setText1(const std::string& t) = 0;
  virtual void setText2(const std::string& t) = 0;
  [[nodiscard]] virtual Value level() const = 0;
  virtual void setLevel(std::int16_t level) = 0;
  [[nodiscard]] virtual Value upper() const = 0;
  virtual void setUpper(double v) = 0;
  [[nodiscard]] virtual Value lower() const = 0;
  virtual void setLower(double v) = 0;
  virtual void setAbsUpper(double v) = 0;
  virtual void setAbsLower(double v) = 0;
  [[nodiscard]] virtual bool open() const = 0;
  virtual void setOpen(bool o) = 0;
  virtual void setTarget(VarIn* field) = 0;
  // A design property: the design-time settings of the control ("passwort",
  // "grenzen").
  virtual void setDesignFlags(bool passwort, bool grenzen) = 0;

  std::function<void()> onEingabeFertig;
  std::function<void()> onLostFocus;
};

// The footer key bar, keys 1 to 11.
class Fußzeile : public Steuerelement {
 public:
  static constexpr DispId kDispKeyEnabled = 0x68030004;
  static constexpr DispId kDispKeyTextNumber = 0x68030005;
  static constexpr DispId kDispKeyColor = 0x68030006;
  static constexpr DispId kDispKeyPicture = 0x68030007;
  static constexpr DispId kDispKeyColorShown = 0x68030008;

  [[nodiscard]] std::string className() const override { return "Fusszeile"; }

  virtual void setKeyEnabled(std::uint8_t key, bool enabled) = 0;
  virtual void setKeyTextNumber(std::uint8_t key, std::int16_t number) = 0;
  virtual void setKeyColor(std::uint8_t key, Farbe color) = 0;
  // A relative picture file name; the footer resolves it.
  virtual void setKeyPicture(std::uint8_t key, const std::string& picture) = 0;
  [[nodiscard]] virtual Value keyColorShown(std::int16_t key) const = 0;
  // Design property "mithilfe".
  virtual void setMithilfe(bool mithilfe) = 0;

  // A key was pressed: its number.
  std::function<void(std::int16_t)> onTasteClick;
};

// A frame drawn around an area; the design properties choose the sides.
class Feld : public Steuerelement {
 public:
  [[nodiscard]] std::string className() const override { return "Feld"; }
  virtual void setSides(bool links, bool rechts, bool oben, bool unten) = 0;
};

// The header bar.
class Header : public Steuerelement {
 public:
  [[nodiscard]] std::string className() const override { return "Header"; }
};

// The process-wide environment object of the panel family.
class Umgebung {
 public:
  Umgebung() = default;
  Umgebung(const Umgebung&) = delete;
  Umgebung& operator=(const Umgebung&) = delete;
  virtual ~Umgebung() = default;

  // The full name under which a file named relative to the panel's folders
  // is opened; the same name always gives the same result. A name that may
  // not be used (it would leave the panel's folders) gives an empty text.
  [[nodiscard]] virtual std::string VollerPfad(const std::string& name) = 0;
  // Setpoint entry is permitted on this panel.
  [[nodiscard]] virtual bool Bedienfreigabe() = 0;
};

}  // namespace tarvo::platform
