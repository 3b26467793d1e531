/*
 * Collects a user name and a secret and hands both to onTry, leaving the verdict to its owner.
 * Keypad taps and the hardware keyboard both edit the same masked field; OK and Return meet in
 * press, which refuses a try while one is being checked or no user is chosen. The owner reports
 * back through setMessage and setChecking. The OK key is the last element of the keypad list, and
 * several methods rely on that position.
 */
#include "panel/screens/login_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/screens/touch.h"

namespace panel::screens {

namespace {

// The keypad row by row; "OK" at the end of the last row.
const char* const kPad[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"C", "0", "<"}};

}  // namespace

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(this)),
      userBox_(new QWidget(this)),
      secret_(new QLineEdit(this)),
      message_(new QLabel(this)),
      pad_(new QGridLayout),
      cancel_(touchKey(this)),
      logOut_(touchKey(this)) {
  paintWhite(*this);
  // The screen itself takes the keyboard focus; the keypad, the user keys and the field refuse it,
  // so that typed keys reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTouchMargin, kTouchMargin, kTouchMargin, kTouchMargin);
  layout->setSpacing(kTouchGap);
  setTitleFont(*title_);
  layout->addWidget(title_);

  auto* body = new QHBoxLayout;
  auto* userList = new QVBoxLayout(userBox_);
  userList->setContentsMargins(0, 0, 0, 0);
  userList->setSpacing(kTouchGap);
  body->addWidget(userBox_, 1, Qt::AlignTop);

  auto* right = new QVBoxLayout;
  secret_->setEchoMode(QLineEdit::Password);
  // Read-only for direct typing: the text changes through press and keyPressEvent, which apply the
  // length limit.
  secret_->setReadOnly(true);
  secret_->setFocusPolicy(Qt::NoFocus);
  secret_->setMinimumHeight(kTouchKeyHeight);
  setTextFont(*secret_, 24);
  right->addWidget(secret_);
  pad_->setSpacing(kTouchGap);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      QPushButton* k = touchKey(this);
      k->setMinimumWidth(72);
      k->setFocusPolicy(Qt::NoFocus);
      k->setText(QString::fromUtf8(kPad[r][c]));
      // The handler keeps the original sign, so the back key still sends "<" after setTexts has
      // given it another label.
      const QString key = k->text();
      connect(k, &QPushButton::clicked, this, [this, key] { press(key); });
      pad_->addWidget(k, r, c);
      keys_.push_back(k);
    }
  }
  QPushButton* ok = touchKey(this);
  ok->setFocusPolicy(Qt::NoFocus);
  ok->setObjectName("OK");
  connect(ok, &QPushButton::clicked, this, [this] { press("OK"); });
  pad_->addWidget(ok, 4, 0, 1, 3);
  // Must stay the last key added, because keys_.back() stands for OK elsewhere.
  keys_.push_back(ok);
  right->addLayout(pad_);
  body->addLayout(right);
  layout->addLayout(body);

  message_->setWordWrap(true);
  setTextFont(*message_);
  message_->setStyleSheet("color: #a00000");
  layout->addWidget(message_);
  layout->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(logOut_);
  bottom->addStretch(1);
  bottom->addWidget(cancel_);
  layout->addLayout(bottom);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    clearSecret();
    if (onCancel) onCancel();
  });
  connect(logOut_, &QPushButton::clicked, this, [this] {
    if (onLogOut) onLogOut();
  });
  // Shows the default texts; it needs the keypad complete, as it labels the keys.
  setTexts(texts_);
}

void LoginScreen::setTexts(const LoginTexts& texts) {
  texts_ = texts;
  title_->setText(texts_.title);
  secret_->setPlaceholderText(texts_.secret);
  cancel_->setText(texts_.cancel);
  logOut_->setText(texts_.logOut);
  keys_.back()->setText(texts_.ok);
  // The back key points against the writing direction.
  for (QPushButton* k : keys_) {
    // A repeated call finds an arrow from the call before instead of "<", so all three signs are
    // recognised. The direction is read here: after a change of layout direction the texts must be
    // set again.
    if (k->text() == "<" || k->text() == QString::fromUtf8("⌫") || k->text() == QString::fromUtf8("⌦")) {
      k->setText(layoutDirection() == Qt::RightToLeft ? QString::fromUtf8("⌦") : QString::fromUtf8("⌫"));
    }
  }
}

void LoginScreen::setUsers(const QStringList& names, const QString& loggedIn) {
  for (QPushButton* k : users_) delete k;
  users_.clear();
  for (const QString& name : names) {
    QPushButton* k = touchKey(userBox_);
    k->setText(name);
    k->setCheckable(true);
    k->setFocusPolicy(Qt::NoFocus);
    connect(k, &QPushButton::clicked, this, [this, name] { chooseUser(name); });
    userBox_->layout()->addWidget(k);
    users_.push_back(k);
  }
  chosen_.clear();
  // A single user needs no choosing; with several, OK asks for one first.
  if (names.size() == 1) chooseUser(names.front());
  logOut_->setVisible(!loggedIn.isEmpty());
  clearSecret();
  message_->clear();
}

void LoginScreen::chooseUser(const QString& name) {
  chosen_ = name;
  for (QPushButton* k : users_) k->setChecked(k->text() == name);
  message_->clear();
}

void LoginScreen::setMessage(const QString& text) {
  message_->setText(text);
}
QString LoginScreen::message() const {
  return message_->text();
}
void LoginScreen::setChecking(bool checking, const QString& text) {
  // Greys out the key; press checks the flag as well, because Return on the keyboard does not go
  // through the button.
  keys_.back()->setEnabled(!checking);
  if (checking) {
    checkingText_ = text;
    setMessage(text);
  } else if (checking_ && message_->text() == checkingText_) {
    message_->clear();
  }
  checking_ = checking;
}

void LoginScreen::clearSecret() {
  secret_->clear();
}
int LoginScreen::secretLength() const {
  return static_cast<int>(secret_->text().size());
}

// Finds OK by its position and the back key by either arrow, so both are found whatever label
// setTexts gave them.
QPushButton* LoginScreen::keypadKey(const QString& key) const {
  for (QPushButton* k : keys_) {
    if (k->text() == key || (key == "OK" && k == keys_.back()) ||
        (key == "<" && (k->text() == QString::fromUtf8("⌫") || k->text() == QString::fromUtf8("⌦")))) {
      return k;
    }
  }
  return nullptr;
}

void LoginScreen::press(const QString& key) {
  if (key == "OK") {
    if (checking_) return;
    if (chosen_.isEmpty()) {
      // The typed secret stays in the field, so the operator can pick a user and press OK again.
      setMessage(texts_.chooseUser);
      return;
    }
    const std::string secret = secret_->text().toStdString();
    // Emptied before the callback runs, so the field is already clear whatever onTry does.
    clearSecret();
    if (onTry) onTry(chosen_.toStdString(), secret);
  } else if (key == "C") {
    clearSecret();
  } else if (key == "<") {
    QString s = secret_->text();
    // On an empty field this changes nothing.
    s.chop(1);
    secret_->setText(s);
  } else if (key.size() == 1 && key[0].isDigit() && secret_->text().size() < 64) {
    // Reached with at most 63 characters in the field, so the secret never grows past 64 here.
    secret_->setText(secret_->text() + key);
  }
}

void LoginScreen::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    press("OK");
  } else if (e->key() == Qt::Key_Backspace) {
    press("<");
  } else if (e->key() == Qt::Key_Escape) {
    // Goes through the button, so that Escape clears the secret and reports the cancel just as a
    // tap does.
    cancel_->click();
  } else if (t.size() == 1 && t[0].isPrint() && secret_->text().size() < 64) {
    // A password may hold more than digits: the keyboard types it.
    secret_->setText(secret_->text() + t);
  } else {
    // Keys without a single printable character, and characters beyond the limit of 64, are left
    // to the base class.
    QWidget::keyPressEvent(e);
  }
}

}  // namespace panel::screens
