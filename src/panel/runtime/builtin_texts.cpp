/*
 * Finds a component's built-in texts by key and language and checks the table for gaps. The
 * constructor indexes the rows by key once; find goes through that index to a row, whose in picks
 * the column. The check walks the same rows and compares the placeholders of each language's text
 * with the German ones.
 */
#include "panel/runtime/builtin_texts.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace panel::runtime {

const std::string& BuiltinText::in(std::string_view lang) const {
  if (lang == "de") return de;
  if (lang == "ar") return ar;
  return en;
}

BuiltinTexts::BuiltinTexts(std::initializer_list<BuiltinText> rows)
    : BuiltinTexts(std::vector<BuiltinText>(rows)) {}

BuiltinTexts::BuiltinTexts(std::vector<BuiltinText> rows) : rows_(std::move(rows)) {
  // emplace leaves a key already there alone, so find gives the first row of a duplicate and
  // problems can tell the later ones by their index.
  for (std::size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].key, i);
}

const BuiltinText* BuiltinTexts::find(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

std::vector<int> placeholders(std::string_view text) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%' || std::isdigit(static_cast<unsigned char>(text[i + 1])) == 0) continue;
    int n = 0;
    std::size_t j = i + 1;
    for (; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) != 0; ++j)
      n = n * 10 + (text[j] - '0');
    out.push_back(n);
    // The loop's ++i then lands just after the digits: for "%12 mm" i becomes 2, then 3.
    i = j - 1;
  }
  // unique drops only equal neighbours, so sort first: "%2 %1 %2" gives 1, 2.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

std::string listed(const std::vector<int>& numbers) {
  std::string out;
  for (const int n : numbers) out += (out.empty() ? "%" : " %") + std::to_string(n);
  return out.empty() ? "none" : out;
}

}  // namespace

std::vector<std::string> BuiltinTexts::problems() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const BuiltinText& row = rows_[i];
    if (row.key.empty()) out.push_back("row " + std::to_string(i + 1) + ": no key");
    if (index_.at(row.key) != i) out.push_back(row.key + ": given twice");
    // With an empty German text this is empty, so another language's placeholders are reported
    // too.
    const std::vector<int> german = placeholders(row.de);
    for (const std::string_view lang : kBuiltinLanguages) {
      const std::string& text = row.in(lang);
      if (text.empty()) {
        out.push_back(row.key + ": no text in " + std::string(lang));
        continue;
      }
      const std::vector<int> own = placeholders(text);
      if (own != german)
        out.push_back(row.key + ": " + std::string(lang) + " fills " + listed(own) + ", de fills " +
                      listed(german));
    }
  }
  return out;
}

}  // namespace panel::runtime
