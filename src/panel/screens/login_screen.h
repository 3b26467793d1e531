// The log-in screen of the runtime (footer key 3): the panel's users as
// large keys, the PIN or password as dots, an on-screen keypad, and the
// answer of the last try (wrong, locked for how long). It asks nothing of
// the user file itself: the runtime decides and tells it the outcome.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QGridLayout;

namespace panel::screens {

struct LoginTexts {
  QString title = "Anmelden";
  QString user = "Benutzer";
  QString secret = "PIN";
  QString ok = "OK";
  QString cancel = "Abbrechen";
  QString logOut = "Abmelden";
  QString chooseUser = "Bitte einen Benutzer wählen";
};

class LoginScreen : public QWidget {
 public:
  explicit LoginScreen(QWidget* parent);

  void setTexts(const LoginTexts& texts);
  // The users offered; `loggedIn` names who is logged in now (empty: nobody),
  // which offers the log-out key.
  void setUsers(const QStringList& names, const QString& loggedIn);
  void setMessage(const QString& text);
  [[nodiscard]] QString message() const;
  // Empties the entry (after every try: a secret is never kept on screen).
  void clearSecret();
  // A try is being verified: `text` says so (until the outcome is known),
  // and OK takes no other try meanwhile; the keypad keeps working.
  void setChecking(bool checking, const QString& text = {});
  [[nodiscard]] bool checking() const { return checking_; }

  // The operator's try: the chosen user and the secret typed.
  std::function<void(const std::string& user, const std::string& secret)> onTry;
  std::function<void()> onCancel;
  std::function<void()> onLogOut;

  // --- operator and tests -----------------------------------------------
  void chooseUser(const QString& name);
  [[nodiscard]] QString chosenUser() const { return chosen_; }
  // A key of the keypad: "0".."9", "<" (back), "C" (clear), "OK".
  void press(const QString& key);
  [[nodiscard]] int secretLength() const;
  [[nodiscard]] QPushButton* keypadKey(const QString& key) const;
  [[nodiscard]] const std::vector<QPushButton*>& userKeys() const { return users_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  LoginTexts texts_;
  QLabel* title_;
  QWidget* userBox_;
  QLineEdit* secret_;
  QLabel* message_;
  QGridLayout* pad_;
  QPushButton* cancel_;
  QPushButton* logOut_;
  std::vector<QPushButton*> users_;
  std::vector<QPushButton*> keys_;
  QString chosen_;
  bool checking_ = false;
  QString checkingText_;
};

}  // namespace panel::screens
