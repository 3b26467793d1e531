// The panel's language texts.
//
// Runtime/texts_<lang>.txt (UTF-8): one text per line, KEY = TEXT, split at
// the first " = " (KEY without the "@"); blank lines and lines beginning with
// "#" are skipped. Arabic ("ar") is written right to left.
#pragma once

#include <QObject>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/runtime/builtin_texts.h"
#include "panel/runtime/texts.h"

namespace panel::runtime {

class Languages : public QObject {
  Q_OBJECT

 public:
  Languages();

  // Loads every Runtime/texts_<lang>.txt of the panel folder (replacing what
  // was loaded before); keeps the current language. A file that is refused
  // (no regular file, a link out of the folder, larger than
  // kTextsFileLimit) is skipped and named in `problems`.
  void load(const std::filesystem::path& panelFolder, std::vector<std::string>* problems = nullptr);

  [[nodiscard]] const std::string& language() const { return language_; }
  // The languages the project has texts for, in alphabetical order.
  [[nodiscard]] std::vector<std::string> available() const;
  // Switches the language; changed() follows when it differs.
  void setLanguage(const std::string& lang);
  [[nodiscard]] bool rightToLeft() const { return isRightToLeft(language_); }
  static bool isRightToLeft(std::string_view lang) { return lang == "ar"; }

  // The text of a key (without "@") in the current language; empty when the
  // language has none for it.
  [[nodiscard]] std::string text(const std::string& key) const;
  [[nodiscard]] std::optional<std::string> find(const std::string& key) const;
  // Texts a component brings for the keys a panel project need not define.
  using BuiltinTexts = runtime::BuiltinTexts;
  // The panel project's text of `key`, else the component's own one in the
  // current language (English in a language the panel brings no texts for),
  // else the key itself.
  [[nodiscard]] std::string textOr(const std::string& key, const BuiltinTexts& builtin) const;
  // Sets the text of a key in the current language (changed() follows).
  void setText(const std::string& key, const std::string& text);
  // Sets the text of a key in a given language.
  void setText(const std::string& lang, const std::string& key, const std::string& text);

  // What a text field shows for a text key: "@KEY" the language text of KEY,
  // any other key as it stands.
  [[nodiscard]] std::string shown(const std::string& textKey) const;

 signals:
  // The language or a text of the current language changed.
  void changed();

 private:
  std::string language_ = "de";
  std::map<std::string, std::map<std::string, std::string>> texts_;  // language -> key -> text
};

}  // namespace panel::runtime
