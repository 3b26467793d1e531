// The frame (Feld): a raised three-dimensional line along the sides its
// design properties choose, around an area of the panel.
#pragma once

#include "panel/runtime/component.h"
#include "tarvo/platform/family.h"

namespace panel::family {

class Frame : public runtime::Component<tarvo::platform::Feld> {
 public:
  Frame(runtime::Runtime& rt, QWidget* parent);

  void setSides(bool links, bool rechts, bool oben, bool unten) override;

  [[nodiscard]] bool links() const { return links_; }
  [[nodiscard]] bool rechts() const { return rechts_; }
  [[nodiscard]] bool oben() const { return oben_; }
  [[nodiscard]] bool unten() const { return unten_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool links_ = true, rechts_ = true, oben_ = true, unten_ = true;
};

}  // namespace panel::family
