// A touch list that covers the panel: a title, one large key per entry (the
// current one marked), an optional line of explanation and a key to go back.
// The runtime uses it for the machine choice (footer key 9) and for the
// language choice of the information screen.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace panel::screens {

class ChoiceScreen : public QWidget {
 public:
  explicit ChoiceScreen(QWidget* parent);

  // Replaces the entries; `current` (0-based, -1 for none) is marked.
  void setEntries(const QString& title, const QStringList& entries, int current);
  void setBackText(const QString& text);
  // A line under the entries (a reason why a choice was refused, say).
  void setMessage(const QString& text);
  [[nodiscard]] QString message() const;

  // The entry chosen, 0-based.
  std::function<void(int)> onChosen;
  std::function<void()> onBack;

  [[nodiscard]] const std::vector<QPushButton*>& entryKeys() const { return keys_; }
  [[nodiscard]] QPushButton* backKey() const { return back_; }

 private:
  QLabel* title_;
  QVBoxLayout* list_;
  QLabel* message_;
  QPushButton* back_;
  std::vector<QPushButton*> keys_;
};

}  // namespace panel::screens
