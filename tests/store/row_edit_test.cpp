// The edit an engine collects for one row's update: its values stay in
// column order whatever order they come in, and an edit used again for the
// next row (in the places the last one left) holds only what it was given.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel/store/row_update.h"

namespace panel::store {
namespace {

using tarvo::Value;
using Spalten = std::map<std::size_t, Value>;

Spalten alsKarte(RowEdit::View v) {
  Spalten m;
  std::size_t vorige = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    EXPECT_TRUE(k == 0 || v[k].first > vorige) << "column " << v[k].first << " out of order";
    vorige = v[k].first;
    m[v[k].first] = v[k].second;
  }
  return m;
}

// One edit: what is set, what is expected (Empty takes an expectation
// back), in the order given, then the values kept of the row.
struct Schritt {
  std::vector<std::pair<std::size_t, Value>> setze;
  std::vector<std::pair<std::size_t, Value>> erwarte;
  std::vector<Value> gehalten;
};

const std::string kLang = "Ch1.W1_T_drehzahl<.mW1_dreh> with room for more than a short text";

const Schritt kSchritte[] = {
    // As the control edits a row: machine, variable, element, then Max.
    {{{7, 901.0}},
     {{1, Value("W1")}, {2, Value(kLang)}, {3, 4}, {7, 900.0}},
     {Value(), Value("W1"), Value(kLang), Value(4), Value(0.0), Value(1000.0), Value(10.0), Value(900.0),
      Value(2)}},
    // Columns out of order, one set twice, an expectation taken back.
    {{{5, 1.0}, {2, Value("x")}, {5, 2.0}}, {{8, 3}, {0, Value::null()}, {4, 7.0}, {8, Value()}}, {}},
    // Nothing kept of the row: nothing added.
    {{{3, 9}}, {{3, 8}}, {}},
    // Kept values below, between and above the expected ones, some Empty.
    {{{6, 5.0}},
     {{2, Value(kLang)}, {5, 1.5}},
     {Value(1), Value(), Value("ignored"), Value(3.0), Value(), Value("kept"), Value(6.0), Value(), Value(8),
      Value(9.0)}},
    // Every column expected already: the kept ones change nothing.
    {{{0, 1}}, {{0, 2}, {1, 3}}, {Value(7), Value(8)}},
    // Only kept values expected.
    {{{1, Value(kLang + kLang)}}, {}, {Value(), Value(), Value(2.5)}},
    // Texts where numbers stood the last time, and the reverse.
    {{{7, Value("text")}}, {{1, 5.0}, {2, 6}, {3, Value("drei")}, {7, Value(kLang)}}, {}},
};

TEST(RowEdit, HoldsWhatEachEditWasGivenInColumnOrderWhenUsedAgain) {
  RowEdit e;
  RowEdit uebergeben;  // an edit handed over, its room coming back
  for (int runde = 0; runde < 3; ++runde) {
    for (std::size_t s = 0; s < std::size(kSchritte); ++s) {
      SCOPED_TRACE("round " + std::to_string(runde) + ", edit " + std::to_string(s));
      const Schritt& schritt = kSchritte[s];
      e.clear();
      Spalten setzen;
      Spalten erwartet;
      for (const auto& [i, v] : schritt.setze) {
        e.set(i, v);
        setzen[i] = v;
      }
      for (const auto& [i, v] : schritt.erwarte) {
        e.expect(i, v);
        if (v.isEmpty()) {
          erwartet.erase(i);
        } else {
          erwartet[i] = v;
        }
      }
      e.expectWhereNone(schritt.gehalten);
      for (std::size_t i = 0; i < schritt.gehalten.size(); ++i) {
        if (!schritt.gehalten[i].isEmpty()) erwartet.emplace(i, schritt.gehalten[i]);
      }
      EXPECT_EQ(alsKarte(e.values()), setzen);
      EXPECT_EQ(alsKarte(e.expected()), erwartet);
      EXPECT_EQ(e.keyParameter(), static_cast<int>(setzen.size() + erwartet.size()) + 1);
      EXPECT_EQ(e.empty(), setzen.empty());
      // Every other edit goes over to another and comes back with that
      // one's room, as a save hands its updates on.
      if (s % 2 == 1) {
        std::swap(e, uebergeben);
        EXPECT_EQ(alsKarte(uebergeben.values()), setzen);
        EXPECT_EQ(alsKarte(uebergeben.expected()), erwartet);
      }
    }
  }
}

TEST(RowEdit, TheStatementNamesTheSetColumnsThenTheKeyThenTheExpectedOnes) {
  const std::vector<std::string> spalten = {"id", "machine_type", "var_name", "Max"};
  RowEdit e;
  e.expect(3, 900.0);
  e.set(3, 901.0);
  e.expect(1, Value("W1"));
  e.expectWhereNone({Value(), Value("other"), Value(kLang), Value(1.0)});
  EXPECT_EQ(
      e.statement(spalten, "rowid", Dialect::Sqlite),
      "UPDATE PRESET_DEFS SET \"Max\" = ?1 WHERE rowid = ?5 AND \"machine_type\" IS ?2 AND \"var_name\" IS "
      "?3 AND \"Max\" IS ?4");
  EXPECT_EQ(alsKarte(e.expected()), (Spalten{{1, Value("W1")}, {2, Value(kLang)}, {3, 900.0}}));
  const std::uint64_t key = e.shapeKey();
  const std::string shape = e.shape();
  e.clear();
  e.set(3, 5.0);
  e.expect(1, Value("W2"));
  e.expect(2, Value("v"));
  e.expect(3, 4.0);
  EXPECT_EQ(e.shapeKey(), key) << "same columns, same statement";
  EXPECT_EQ(e.shape(), shape);
  e.expect(2, Value());
  EXPECT_NE(e.shapeKey(), key);
  EXPECT_NE(e.shape(), shape);
}

}  // namespace
}  // namespace panel::store
