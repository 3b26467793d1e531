/*
 * Shows a title, a list of large touch keys and a message, and reports the key pressed. setEntries
 * rebuilds the list, and each key hands its 0-based position to onChosen; the back key calls
 * onBack. An unset callback makes the press do nothing.
 */
#include "panel/screens/choice_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/screens/touch.h"

namespace panel::screens {

ChoiceScreen::ChoiceScreen(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(this)),
      list_(new QVBoxLayout),
      message_(new QLabel(this)),
      back_(touchKey(this)) {
  paintWhite(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTouchMargin, kTouchMargin, kTouchMargin, kTouchMargin);
  layout->setSpacing(kTouchGap);
  setTitleFont(*title_);
  layout->addWidget(title_);
  list_->setSpacing(kTouchGap);
  layout->addLayout(list_);
  message_->setWordWrap(true);
  setTextFont(*message_);
  message_->setStyleSheet("color: #a00000");
  layout->addWidget(message_);
  layout->addStretch(1);
  layout->addWidget(back_, 0, Qt::AlignRight);
  connect(back_, &QPushButton::clicked, this, [this] {
    if (onBack) onBack();
  });
}

void ChoiceScreen::setEntries(const QString& title, const QStringList& entries, int current) {
  title_->setText(title);
  // Deleting a key also takes it out of list_, since a Qt layout drops a destroyed widget.
  for (QPushButton* k : keys_) delete k;
  keys_.clear();
  for (int i = 0; i < entries.size(); ++i) {
    QPushButton* k = touchKey(this);
    k->setText(entries[i]);
    k->setCheckable(true);
    k->setChecked(i == current);
    // The position is captured by value: of three entries the last reports 2.
    connect(k, &QPushButton::clicked, this, [this, i] {
      if (onChosen) onChosen(i);
    });
    list_->addWidget(k);
    keys_.push_back(k);
  }
  // An old message goes with the old entries, so call setMessage after setEntries.
  message_->clear();
}

void ChoiceScreen::setBackText(const QString& text) {
  back_->setText(text);
}
void ChoiceScreen::setMessage(const QString& text) {
  message_->setText(text);
}
QString ChoiceScreen::message() const {
  return message_->text();
}

}  // namespace panel::screens
