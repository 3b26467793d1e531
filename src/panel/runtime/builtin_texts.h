// The texts a component brings for the keys a panel project need not define:
// one table, a row per key with its text in each language the panel ships
// (German, English, Arabic), so a key cannot be given in one language and
// forgotten in another.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace panel::runtime {

// The languages of a built-in text, in the order of its columns.
inline constexpr std::array<std::string_view, 3> kBuiltinLanguages = {"de", "en", "ar"};

struct BuiltinText {
  std::string key;
  std::string de;
  std::string en;
  std::string ar;

  // The column of `lang` (one of kBuiltinLanguages); English for any other.
  [[nodiscard]] const std::string& in(std::string_view lang) const;
};

class BuiltinTexts {
 public:
  BuiltinTexts(std::initializer_list<BuiltinText> rows);
  explicit BuiltinTexts(std::vector<BuiltinText> rows);

  // The row of `key`; nullptr when the component has no text for it.
  [[nodiscard]] const BuiltinText* find(std::string_view key) const;
  [[nodiscard]] const std::vector<BuiltinText>& rows() const { return rows_; }

  // What a panel in some language would show wrongly, one line each: a key
  // given twice, a text empty in a language, a text whose %1..%n differ
  // from the German one (a value left out or shown in the wrong place).
  [[nodiscard]] std::vector<std::string> problems() const;

 private:
  std::vector<BuiltinText> rows_;
  std::map<std::string, std::size_t, std::less<>> index_;  // key -> row (the first of a key given twice)
};

// The placeholders (%1, %2, ...) a text fills, by number, each once.
std::vector<int> placeholders(std::string_view text);

}  // namespace panel::runtime
