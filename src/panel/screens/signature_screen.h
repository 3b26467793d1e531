// What an accept asks for before it writes, when the plant's rules want it
// (Runtime/panel.ini [Audit]): a reason chosen from the project's list, and
// a second user's signature (their PIN on the on-screen keypad) when a row
// the operator changed has an access level of at least SecondSignatureLevel.
// The accept waits meanwhile, the change pending; once both are given the
// accept goes on as footer key 10 does, and every audit line it writes
// carries the reason and the second user. Cancelling keeps the change
// pending, as it was. A limits save of such a row (its level before or
// after the edit at least SecondSignatureLevel) asks the same second
// signature before the save; cancelling it leaves the limits as they were.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/users.h"
#include "panel/screens/hash_check.h"
#include "panel/screens/shown_screen.h"

class QWidget;

namespace panel::family {
class IniInput;
}
namespace panel::host {
class PanelHost;
}

namespace panel::screens {

class ChoiceScreen;
class LoginScreen;

class AcceptSignoff : public QObject {
 public:
  // Becomes `host`'s beforeAccept; the host must outlive it.
  explicit AcceptSignoff(host::PanelHost& host);
  ~AcceptSignoff() override;
  AcceptSignoff(const AcceptSignoff&) = delete;
  AcceptSignoff& operator=(const AcceptSignoff&) = delete;

  // The host's question before an accept writes: empty when it may (nothing
  // asked, or all given); else the screen for what is missing is shown and
  // this says what the change waits for.
  std::string beforeAccept();
  // Takes the limits entry of the page (call after every start of the page).
  void attach();

  // The rows the operator changed (their entries pending).
  [[nodiscard]] std::vector<int> changedRows();
  // The level a second signer needs for the change pending; none when no
  // second signature is asked.
  [[nodiscard]] std::optional<int> secondSignatureNeeded();

  // --- operator and tests ---------------------------------------------------
  [[nodiscard]] QWidget* screen() const;
  [[nodiscard]] ChoiceScreen* reasonScreen() const;
  [[nodiscard]] LoginScreen* signatureScreen() const;
  // The reason at `index` of the list (as the reason screen's key does).
  void chooseReason(int index);
  // A second user's try (as the signature screen's OK does); the outcome
  // is on the screen. The level a signer needs now; none when nothing waits.
  [[nodiscard]] std::optional<int> levelAsked();
  // The PIN is verified on a thread of its own; the outcome comes on the
  // event loop.
  void trySignature(const std::string& user, const std::string& secret);
  [[nodiscard]] bool verifying() const { return check_.busy(); }
  void cancel();

 private:
  void next();
  void showReasons();
  void showSignature(int level);
  template <class S>
  void place(S* s);
  void closeScreen();
  void finish();
  void finishLimits();
  void finishSignature(const std::string& user, const std::optional<runtime::User>& verified);
  void say(const std::string& text);
  void reset();
  [[nodiscard]] std::string text(const char* key) const;
  [[nodiscard]] QString qtext(const char* key) const;

  host::PanelHost& host_;
  ShownScreen<ChoiceScreen, LoginScreen> screen_;
  std::optional<std::string> reason_;
  std::optional<runtime::User> second_;
  // Wrong PINs of second users: five in a row lock it for a minute.
  runtime::LoginGuard guard_;
  // The accept this object lets go on asks nothing again.
  bool going_ = false;
  // A limits save waiting for its second signature: the save, and the
  // level asked.
  std::function<void()> limitsSave_;
  int limitsLevel_ = 0;
  QPointer<family::IniInput> limitsEntry_;
  // Last: a check under way is waited for before the rest goes.
  HashCheck check_;
};

// The reason and second-signature screens' texts, where the project has none.
const runtime::BuiltinTexts& signoffTexts();

}  // namespace panel::screens
