/*
 * Builds the information page as one column: title, text lines, report list, language keys and the
 * key back. Its owner fills it through setters that replace what was shown before, and hears of
 * taps through two callbacks, which may stay unset. A tap on a language key is passed on as the
 * language's name; the screen itself switches nothing.
 */
#include "panel/screens/info_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/screens/touch.h"

namespace panel::screens {

InfoScreen::InfoScreen(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(this)),
      lines_(new QLabel(this)),
      reportsSlot_(new QVBoxLayout),
      languagesHeading_(new QLabel(this)),
      languageRow_(new QHBoxLayout),
      back_(touchKey(this)) {
  paintWhite(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTouchMargin, kTouchMargin, kTouchMargin, kTouchMargin);
  layout->setSpacing(kTouchGap);
  setTitleFont(*title_);
  layout->addWidget(title_);
  setTextFont(*lines_);
  // Labels and values appear literally, even where they contain markup.
  lines_->setTextFormat(Qt::PlainText);
  layout->addWidget(lines_);
  // The stretch of 1 gives the report list the height the other parts leave.
  layout->addLayout(reportsSlot_, 1);
  setTextFont(*languagesHeading_, kTextPixels, true);
  layout->addWidget(languagesHeading_);
  languageRow_->setSpacing(kTouchGap);
  layout->addLayout(languageRow_);
  layout->addWidget(back_, 0, Qt::AlignRight);
  connect(back_, &QPushButton::clicked, this, [this] {
    if (onBack) onBack();
  });
}

void InfoScreen::setTitle(const QString& title) {
  title_->setText(title);
}

void InfoScreen::setLines(const std::vector<InfoLine>& lines) {
  // Kept beside the joined text so that lineValue can find a value by its label.
  lineList_ = lines;
  QString text;
  for (const InfoLine& l : lines) {
    if (!text.isEmpty()) text += '\n';
    text += l.label + ": " + l.value;
  }
  lines_->setText(text);
}

QString InfoScreen::lineValue(const QString& label) const {
  for (const InfoLine& l : lineList_) {
    if (l.label == label) return l.value;
  }
  // An unknown label gives the same empty string as an empty value.
  return {};
}

void InfoScreen::setReportList(QWidget* list) {
  // The list passed in must be a different widget from the one held, which is deleted first; null
  // leaves the slot empty.
  delete reports_;
  reports_ = list;
  if (reports_ != nullptr) {
    reports_->setParent(this);
    reportsSlot_->addWidget(reports_);
  }
}

void InfoScreen::setLanguages(const QString& heading, const std::vector<std::string>& languages,
                              const std::string& current) {
  languagesHeading_->setText(heading);
  while (QLayoutItem* item = languageRow_->takeAt(0)) delete item;
  // Emptying the row deleted its layout items, the stretch among them, but not the buttons, which
  // belong to the screen.
  for (auto& [lang, key] : languageKeys_) delete key;
  languageKeys_.clear();
  for (const std::string& lang : languages) {
    QPushButton* k = touchKey(this);
    k->setText(QString::fromStdString(lang));
    k->setCheckable(true);
    k->setChecked(lang == current);
    connect(k, &QPushButton::clicked, this, [this, lang] {
      if (onLanguage) onLanguage(lang);
    });
    languageRow_->addWidget(k);
    languageKeys_.emplace_back(lang, k);
  }
  languageRow_->addStretch(1);
}

QPushButton* InfoScreen::languageKey(const std::string& language) const {
  for (const auto& [lang, key] : languageKeys_) {
    if (lang == language) return key;
  }
  return nullptr;
}

void InfoScreen::setBackText(const QString& text) {
  back_->setText(text);
}

}  // namespace panel::screens
