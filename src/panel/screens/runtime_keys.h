// The footer keys that the runtime serves around the control, as the table
// of tarvo/platform/footer_keys.h gives them to it: the information screen
// (panel, version, link, user, reports, language), the log-in, the trend and
// the machine choice, each a screen registered for its key. The control
// serves the limits mode, accept and discard itself; a key of the project
// that nobody serves keeps its text, looks disabled and does nothing.
//
// A log-in or a change of machine starts the page again (a new instance of
// the control, as at a change of screen), because the control reads the
// access level and the machine once when it starts. With a change pending,
// the log-in asks first (accept, discard or stay), and the machine choice is
// refused with the reason.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/trend.h"
#include "panel/runtime/users.h"
#include "panel/screens/hash_check.h"
#include "panel/screens/shown_screen.h"
#include "tarvo/platform/footer_keys.h"

class QWidget;

namespace panel::host {
class PanelHost;
}
namespace panel::runtime {
class Runtime;
}

namespace panel::screens {

class AcceptSignoff;
class ChoiceScreen;
class IdleWarning;
class InfoScreen;
class LoginScreen;
class RowHistory;
class TrendView;

// What to do with a change the operator has not accepted yet.
enum class PendingChoice { Accept, Discard, Stay };

struct RuntimeKeysOptions {
  // The idle time after which a user is logged out; unset: the project's
  // `IdleLogout` of Runtime/panel.ini; zero: never.
  std::optional<std::chrono::seconds> idleLimit;
  // The cycle at which the trend records; 0: only when told (tests).
  std::chrono::milliseconds trendCycle{500};
  // The version shown on the information screen.
  std::string version;
};

class RuntimeKeys : public QObject {
 public:
  RuntimeKeys(host::PanelHost& host, RuntimeKeysOptions options = {});
  ~RuntimeKeys() override;
  RuntimeKeys(const RuntimeKeys&) = delete;
  RuntimeKeys& operator=(const RuntimeKeys&) = delete;

  // Connects to the footer of the current page; call after every start of
  // the page the host made without this object.
  void attach();

  // What the page around the control can tell and do; each may stay unset.
  // Unset, a change is pending while the control says so (`Geaendert`),
  // and the operator is asked in a message box of the panel language.
  std::function<bool()> changePending;
  std::function<PendingChoice()> askPending;
  std::function<QString()> linkState;
  // The page was started again (the window places the new panel widget).
  std::function<void()> pageRestarted;

  // --- footer keys --------------------------------------------------------
  // Opens the screen registered for `key`; false when there is none.
  bool press(int key);
  // Registers `open` as the screen of footer key `key`; an empty one takes
  // the key's screen away (the key then looks disabled). False, and nothing
  // registered, for a key the table does not give to the runtime.
  bool serve(int key, std::function<void()> open);

  // --- log-in ---------------------------------------------------------------
  void reloadUsers();
  // A try from the log-in screen; the page starts again at the user's level
  // when it is right. Returns what happened.
  runtime::LoginGuard::Result tryLogin(const std::string& user, const std::string& secret);
  // The same as the log-in screen makes it: the hash verified on a thread
  // of its own, the outcome taken on the event loop when it is known.
  void beginLogin(const std::string& user, const std::string& secret);
  // A try of beginLogin is under way.
  [[nodiscard]] bool verifying() const { return check_.busy(); }
  void logOut();
  // Ends an idle session; the page returns to the project's default level.
  // With a change pending, the last kIdleWarning before it a countdown over
  // the page warns that the change will be discarded (a touch anywhere
  // keeps the session), and after it a message box says it was.
  bool checkIdle(std::chrono::steady_clock::time_point now);
  static constexpr std::chrono::seconds kIdleWarning{30};
  // The countdown over the page; null while none is shown.
  [[nodiscard]] QWidget* idleWarning() const;
  [[nodiscard]] QString idleWarningText() const;
  [[nodiscard]] const runtime::Session& session() const { return session_; }
  [[nodiscard]] int defaultLevel() const { return defaultLevel_; }

  // --- machine choice -------------------------------------------------------
  // 1-based; false (with the reason on the choice screen) while a change is
  // pending or for a machine the panel does not have.
  bool chooseMachine(int machine);

  // --- trend ---------------------------------------------------------------
  void recordTrend(std::chrono::system_clock::time_point now);
  [[nodiscard]] const runtime::TrendRecorder& trend() const { return trend_; }

  // --- language ------------------------------------------------------------
  // Switches the panel language and lays the page out again.
  void switchLanguage(const std::string& language);

  // A change pending is settled before the page goes away (a restart, the
  // window closing): the operator accepts it (written to the machine),
  // discards it (read back) or stays; `answer` answers for them. False when
  // they stay, and when the accept could not write the change (a message
  // box says why; the change stays pending); true at once without a change
  // pending.
  bool settlePendingChange(std::optional<PendingChoice> answer = std::nullopt);

  // The screen shown over the panel; null when none.
  [[nodiscard]] QWidget* screen() const;
  [[nodiscard]] LoginScreen* loginScreen() const;
  [[nodiscard]] ChoiceScreen* choiceScreen() const;
  [[nodiscard]] TrendView* trendView() const;
  [[nodiscard]] InfoScreen* infoScreen() const;
  void closeScreen();
  // What an accept asks for first ([Audit] of Runtime/panel.ini).
  [[nodiscard]] AcceptSignoff& signoff() const { return *signoff_; }
  // A row's last changes on a long press.
  [[nodiscard]] RowHistory& history() const { return *history_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showLogin();
  runtime::LoginGuard::Result finishLogin(const std::string& user,
                                          const runtime::LoginGuard::Attempt& attempt,
                                          std::chrono::steady_clock::time_point now);
  void showMachines();
  void showTrend();
  void showInfo();
  template <class S>
  void place(S* screen);
  // Sets the level and starts the page again; false when the operator chose
  // to stay with a pending change.
  bool restartWithLevel(int level, std::optional<PendingChoice> answer = std::nullopt);
  void restartPage();
  [[nodiscard]] bool pending() const;
  PendingChoice ask();
  // Whether the control or the runtime serves footer key `key` now, and
  // why a key shown locked does nothing (a change pending, an entry open).
  [[nodiscard]] bool servedNow(int key) const;
  void lockedKeyPressed(int key);
  [[nodiscard]] runtime::Runtime& rt() const;
  // The link to the machine as the information screen names it.
  [[nodiscard]] QString linkText() const;
  // Who is logged in, for the audit trail and the header.
  void setUser(const std::string& name);
  // Log-in, log-out and failed tries go into the audit trail with the name.
  void auditEvent(const std::string& event, const std::string& user, int level);
  [[nodiscard]] std::string text(const char* key) const;
  [[nodiscard]] QString qtext(const char* key) const;
  [[nodiscard]] int machineCount() const;
  [[nodiscard]] std::string designation(int machine);

  host::PanelHost& host_;
  RuntimeKeysOptions options_;
  runtime::UserFile users_;
  std::string usersError_;
  runtime::LoginGuard guard_;
  runtime::Session session_;
  runtime::TrendRecorder trend_;
  int defaultLevel_ = 0;
  int trendMachine_ = 0;
  ShownScreen<LoginScreen, ChoiceScreen, TrendView, InfoScreen> screen_;
  QTimer idleTimer_;
  // When the operator last touched the panel (the session's idle time).
  std::chrono::steady_clock::time_point lastTouch_{};
  QPointer<IdleWarning> idleWarning_;
  QTimer trendTimer_;
  std::unique_ptr<AcceptSignoff> signoff_;
  std::unique_ptr<RowHistory> history_;
  // The screen of each footer key the runtime serves, by key number.
  std::array<std::function<void()>, tarvo::platform::footer_key::kLast + 1> screens_;
  // Last: a check under way is waited for before the rest goes.
  HashCheck check_;
};

// The runtime screens' texts, where the project has none.
const runtime::BuiltinTexts& runtimeKeyTexts();

}  // namespace panel::screens
