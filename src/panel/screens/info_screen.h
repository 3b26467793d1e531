// The information screen of the runtime (footer key 1): the panel's name and
// version, the state of the link to the machine, who is logged in, the
// reports of this run and a key per language of the project.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;
class QPushButton;
class QHBoxLayout;

namespace panel::screens {

struct InfoLine {
  QString label;
  QString value;
};

class InfoScreen : public QWidget {
 public:
  explicit InfoScreen(QWidget* parent);

  void setTitle(const QString& title);
  void setLines(const std::vector<InfoLine>& lines);
  // The list of this run's reports (the operator's report list, which
  // names itself: the screen puts no heading of its own above it); the
  // screen takes it over.
  void setReportList(QWidget* list);
  // The project's languages; `current` is marked.
  void setLanguages(const QString& heading, const std::vector<std::string>& languages,
                    const std::string& current);
  void setBackText(const QString& text);

  std::function<void(const std::string& language)> onLanguage;
  std::function<void()> onBack;

  [[nodiscard]] QString lineValue(const QString& label) const;
  [[nodiscard]] QPushButton* languageKey(const std::string& language) const;
  [[nodiscard]] QPushButton* backKey() const { return back_; }
  [[nodiscard]] QWidget* reportList() const { return reports_; }

 private:
  QLabel* title_;
  QLabel* lines_;
  QVBoxLayout* reportsSlot_;
  QWidget* reports_ = nullptr;
  QLabel* languagesHeading_;
  QHBoxLayout* languageRow_;
  QPushButton* back_;
  std::vector<InfoLine> lineList_;
  std::vector<std::pair<std::string, QPushButton*>> languageKeys_;
};

}  // namespace panel::screens
