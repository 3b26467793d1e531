// The header bar: the panel title, the machine designation and a clock; and,
// while the error server has reports the operator has not acknowledged, a
// warning sign with their number and what the last one means for the
// operator, in the panel language ("Limits not saved"). Touching the sign
// opens the report list (ReportList), so an operator learns that a write or
// a save failed. A log that cannot be written shows the sign too, with its
// failure.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/errors/error_server.h"
#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/component.h"
#include "panel/runtime/variables.h"
#include "tarvo/platform/family.h"

namespace panel::family {

class ReportList;

class PanelHeader : public runtime::Component<tarvo::platform::Header> {
 public:
  // `errors` may be null (no error server). A server destroyed before the
  // header counts as none from then on.
  PanelHeader(runtime::Runtime& rt, errors::ErrorServer* errors, QWidget* parent);
  ~PanelHeader() override;

  // The title (default: the panel setting Title) and the machine designation
  // (default: the designation of the current machine, as the runtime has
  // them when the header is made).
  void setTitle(const std::string& title);
  void setMachine(const std::string& designation);
  void setErrorServer(errors::ErrorServer* errors);
  // The controller link, worded in the panel language: `lost` says since
  // when it is lost (empty while it answers); `takeover` whether the
  // controller has taken the last change over ("sent", "taken over", "not
  // taken over"; empty before any).
  void setLinkState(const std::string& lost, const std::string& takeover);
  // The page edits limits and access levels instead of setpoints (the
  // control's INI-limit mode): shown in the middle of the bar.
  std::function<bool()> limitMode;
  // The mode as shown; empty in the normal mode.
  [[nodiscard]] std::string modeText() const;
  // Who is logged in: unset, the user the runtime's audit trail names.
  // The level is the panel's access level item.
  std::function<std::string()> loggedInUser;
  [[nodiscard]] std::string userText() const;

  // --- tools ----------------------------------------------------------------
  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::string& machine() const { return machine_; }
  // The clock as shown ("HH:MM:SS").
  [[nodiscard]] std::string clockText() const;
  // Every header shows this text as its clock (pictures of the page that
  // are compared between runs); empty: the time of day.
  static void fixClock(const std::string& shown);
  // The warning sign is shown, and what it says: "<count> · <kind text>",
  // followed by the failure of each log that cannot be written.
  [[nodiscard]] bool warningShown() const;
  [[nodiscard]] std::string warningText() const;
  // Touch on the warning sign: opens (or closes) the list of reports; true
  // when it is open afterwards. Nothing without reports.
  bool touchWarning();
  [[nodiscard]] bool reportListOpen() const;
  // The lines for tools: the logs' failures, then
  // "<time> <procedure>: <number> <description>".
  [[nodiscard]] std::vector<std::string> reportLines() const;
  // The operator's report list (null until the sign was first touched).
  [[nodiscard]] ReportList* reportList() const { return list_; }
  [[nodiscard]] QRect warningRect() const;
  [[nodiscard]] const std::string& linkLost() const { return linkLost_; }
  [[nodiscard]] const std::string& takeover() const { return takeover_; }
  // The link state as drawn: its lines, the area they have, their face and
  // colour, and the bar's colour behind them.
  [[nodiscard]] std::vector<QString> linkLines() const;
  [[nodiscard]] QRect linkArea() const;
  [[nodiscard]] QFont bandFont() const;
  [[nodiscard]] QColor linkColor() const;
  [[nodiscard]] QRect userRect() const;
  static const QColor kBar;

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
  // Where the second band begins.
  [[nodiscard]] int bandTop() const;

  errors::ErrorServer* errors_ = nullptr;
  std::weak_ptr<const void> errorsAlive_;
  int listener_ = 0;
  std::string title_;
  std::string machine_;
  std::string linkLost_;
  std::string takeover_;
  QTimer clock_;
  ReportList* list_ = nullptr;
  runtime::ItemStore::SubscriptionId levelSub_ = 0;
};

// The header's texts (the user's level, the limit mode), where the project has none.
const runtime::BuiltinTexts& headerTexts();

}  // namespace panel::family
