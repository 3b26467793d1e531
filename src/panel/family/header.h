// The header bar: the panel title, the machine designation and a clock; and,
// while the error server has received reports since start, a warning sign
// with their number and the procedure of the last one. Touching the sign
// lists the reports, so an operator learns that a write or a save failed.
// A log that cannot be written shows the sign too, with its failure.
#pragma once

#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "panel/errors/error_server.h"
#include "panel/runtime/component.h"
#include "tarvo/platform/family.h"

class QListWidget;

namespace panel::family {

class PanelHeader : public runtime::Component<tarvo::platform::Header> {
 public:
  // `errors` may be null (no error server). A server destroyed before the
  // header counts as none from then on.
  PanelHeader(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent);
  ~PanelHeader() override;

  // The title (default: the panel setting Title) and the machine designation.
  void setTitle(const std::string& title);
  void setMachine(const std::string& designation);
  void setErrorServer(errors::ErrorServer* errors);

  // --- tools ----------------------------------------------------------------
  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::string& machine() const { return machine_; }
  // The clock as shown ("HH:MM:SS").
  [[nodiscard]] std::string clockText() const;
  // The warning sign is shown, and what it says: "<count> · <procedure>",
  // followed by the failure of each log that cannot be written.
  [[nodiscard]] bool warningShown() const;
  [[nodiscard]] std::string warningText() const;
  // Touch on the warning sign: opens (or closes) the list of reports; true
  // when it is open afterwards. Nothing without reports.
  bool touchWarning();
  [[nodiscard]] bool reportListOpen() const;
  // The lines of the report list: the logs' failures, then
  // "<time> <procedure>: <number> <description>".
  [[nodiscard]] std::vector<std::string> reportLines() const;
  [[nodiscard]] QRect warningRect() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void reportsChanged();
  // Why the error log or the audit trail cannot be written; empty while both
  // can.
  [[nodiscard]] std::vector<std::string> logFailures() const;
  // The error server while it exists, else null.
  [[nodiscard]] errors::ErrorServer* server() const;

  errors::ErrorServer* errors_ = nullptr;
  std::weak_ptr<const void> errorsAlive_;
  int listener_ = 0;
  std::string title_;
  std::string machine_;
  QTimer clock_;
  QListWidget* list_ = nullptr;
};

}  // namespace panel::family
