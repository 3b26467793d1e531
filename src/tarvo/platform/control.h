// The standard members every child control offers to the control: position
// and size in twips, visibility, font and focus. A member a kind of control
// does not have raises Failure 438, as the legacy late-bound call did.
#pragma once

#include <cstdint>
#include <string>

#include "tarvo/platform/failure.h"

namespace tarvo::platform {

// Dispatch ids of the legacy interfaces, kept where a host or a peer
// addresses members by id.
using DispId = std::int32_t;

// A colour of the form &H00BBGGRR.
using Farbe = std::int32_t;

class Steuerelement {
 public:
  Steuerelement() = default;
  Steuerelement(const Steuerelement&) = delete;
  Steuerelement& operator=(const Steuerelement&) = delete;
  virtual ~Steuerelement() = default;

  // The class name of the kind of control ("VWSIndex", "Tacho", ...).
  [[nodiscard]] virtual std::string className() const = 0;

  [[nodiscard]] virtual bool visible() const = 0;
  virtual void setVisible(bool v) = 0;
  [[nodiscard]] virtual float left() const = 0;
  virtual void setLeft(float twips) = 0;
  [[nodiscard]] virtual float top() const = 0;
  virtual void setTop(float twips) = 0;
  [[nodiscard]] virtual float width() const = 0;
  virtual void setWidth(float twips) = 0;
  [[nodiscard]] virtual float height() const = 0;
  virtual void setHeight(float twips) = 0;

  // The size in points of the control's font object.
  [[nodiscard]] virtual double fontSize() const { keineEigenschaft(className(), "Font"); }
  virtual void setFontSize(double /*points*/) { keineEigenschaft(className(), "Font"); }

  virtual void setFocus() { keineEigenschaft(className(), "SetFocus"); }
};

}  // namespace tarvo::platform
