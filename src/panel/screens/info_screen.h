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
class QListWidget;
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
  // The reports, newest first, one line each with its count.
  void setReports(const QString& heading, const QStringList& reports);
  // The project's languages; `current` is marked.
  void setLanguages(const QString& heading, const std::vector<std::string>& languages,
                    const std::string& current);
  void setBackText(const QString& text);

  std::function<void(const std::string& language)> onLanguage;
  std::function<void()> onBack;

  [[nodiscard]] QString lineValue(const QString& label) const;
  [[nodiscard]] QPushButton* languageKey(const std::string& language) const;
  [[nodiscard]] QPushButton* backKey() const { return back_; }
  [[nodiscard]] int reportCount() const;

 private:
  QLabel* title_;
  QLabel* lines_;
  QLabel* reportsHeading_;
  QListWidget* reports_;
  QLabel* languagesHeading_;
  QHBoxLayout* languageRow_;
  QPushButton* back_;
  std::vector<InfoLine> lineList_;
  std::vector<std::pair<std::string, QPushButton*>> languageKeys_;
};

}  // namespace panel::screens
