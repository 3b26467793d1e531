/*
 * Checks the conversions between Value and numbers, truth values and text, together with 16-bit
 * arithmetic, array access and comparison. Most tests pair an input with its expected result or
 * error number; fehlerVon turns a thrown Failure into that number, so failing and succeeding
 * inputs can stand in one table. Two tests switch the process locale, which is shared by the whole
 * process, and put the old one back before they check their results.
 */
#include "tarvo/platform/value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "support/skip.h"
#include "tarvo/platform/failure.h"

namespace tarvo {
namespace {

// Returns 0 when the call succeeds, so 0 in a table means that no error is expected. Exceptions of
// other types pass through and fail the test.
std::int32_t fehlerVon(auto&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.number();
  }
  return 0;
}

TEST(CInt, RoundsHalvesToEvenAndRaisesOverflow) {
  struct Fall {
    Value in;
    std::int16_t out;
    std::int32_t fehler;
  };
  // The range is checked after rounding: 32767.5 rounds to 32768 and overflows, while -32768.5
  // rounds to -32768 and fits. Texts round in the same way, "13.5" to 14. An empty Value counts as
  // 0, but an empty text is an error.
  const Fall faelle[] = {
      {0.5, 0, 0},
      {1.5, 2, 0},
      {2.5, 2, 0},
      {-0.5, 0, 0},
      {-1.5, -2, 0},
      {1234.5, 1234, 0},
      {1235.5, 1236, 0},
      {32767.4, 32767, 0},
      {32767.5, 0, 6},
      {-32768.5, -32768, 0},
      {-32769.0, 0, 6},
      {"12.5", 12, 0},
      {"13.5", 14, 0},
      {" 7 ", 7, 0},
      {"", 0, 13},
      {"abc", 0, 13},
      {Value(), 0, 0},
      {true, -1, 0},
      {false, 0, 0},
      {"&HFFFF", -1, 0},
      {"&H10", 16, 0},
      {"&O10", 8, 0},
      {"1e3", 1000, 0},
      {"0x10", 0, 13},
      {Value::null(), 0, 94},
      {std::numeric_limits<double>::quiet_NaN(), 0, 6},
      {"1.2.3", 0, 13},
      {"+5", 5, 0},
      {std::int32_t{40000}, 0, 6},
  };
  for (const Fall& f : faelle) {
    // CStr raises an error for Null, so the trace uses a word in its place.
    SCOPED_TRACE(CStr(f.in.isNull() ? Value("Null") : f.in));
    std::int16_t r = 0;
    EXPECT_EQ(fehlerVon([&] { r = CInt(f.in); }), f.fehler);
    // The out value of a row that expects an error is not compared.
    if (f.fehler == 0) {
      EXPECT_EQ(r, f.out);
    }
  }
}

TEST(CLng, HexFormsKeepTheirUnsignedValue) {
  // The same text gives -1 in CInt, where it fills 16 bits.
  EXPECT_EQ(CLng(Value("&HFFFF")), 65535);
  EXPECT_EQ(CDbl(Value("&HFFFF")), 65535.0);
  EXPECT_EQ(CLng(Value(2.5)), 2);
  EXPECT_EQ(fehlerVon([] { (void)CLng(Value(3e9)); }), 6);
}

TEST(CBool, AcceptsEnglishWordsAndNumbers) {
  EXPECT_TRUE(CBool(Value("True")));
  EXPECT_TRUE(CBool(Value("true")));
  EXPECT_FALSE(CBool(Value("FALSE")));
  EXPECT_TRUE(CBool(Value("#TRUE#")));
  EXPECT_TRUE(CBool(Value("-1")));
  EXPECT_FALSE(CBool(Value("0")));
  // The text is not rounded to a whole number first; 0.1 would become 0 and so False.
  EXPECT_TRUE(CBool(Value("0.1")));
  EXPECT_EQ(fehlerVon([] { (void)CBool(Value("yes")); }), 13);
  EXPECT_EQ(fehlerVon([] { (void)CBool(Value("On")); }), 13);
  EXPECT_FALSE(CBool(Value()));
}

TEST(CStr, FifteenSignificantDigitsInTheLegacyForm) {
  struct Fall {
    double in;
    const char* out;
  };
  // Large numbers change to the exponent form at 1E+15. Small ones do so when the plain form needs
  // more than 15 decimals: 5.6789e-11 takes exactly 15, 5.6789e-12 would take 16. Rounding to 15
  // digits also turns 0.1 + 0.2 into 0.3.
  const Fall faelle[] = {
      {999999999999999.0, "999999999999999"},
      {1e15, "1E+15"},
      {1.2e15, "1.2E+15"},
      {1e16, "1E+16"},
      {3.141592653589793, "3.14159265358979"},
      {1234.567890123456, "1234.56789012346"},
      {5.6789e-5, "0.000056789"},
      {5.6789e-11, "0.000000000056789"},
      {5.6789e-12, "5.6789E-12"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-16, "1E-16"},
      {1234567890123456.0, "1.23456789012346E+15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {100, "100"},
      {-0.5, "-0.5"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {0, "0"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.out);
    EXPECT_EQ(CStr(Value(f.in)), f.out);
  }
  // Single precision is cut to seven significant digits.
  EXPECT_EQ(CStr(Value(1.0F / 3.0F)), "0.3333333");
  EXPECT_EQ(CStr(Value(std::int16_t{-459})), "-459");
  EXPECT_EQ(CStr(Value(true)), "True");
  EXPECT_EQ(CStr(Value()), "");
  EXPECT_EQ(fehlerVon([] { (void)CStr(Value::null()); }), 94);
}

TEST(Str, LeadingBlankForNumbersNotNegative) {
  // The blank takes the place of the sign, so it is absent for negative numbers. CStr adds none.
  EXPECT_EQ(Str(Value(459.0)), " 459");
  EXPECT_EQ(Str(Value(-459.65)), "-459.65");
  EXPECT_EQ(Str(Value(459.001)), " 459.001");
  EXPECT_EQ(Str(Value(12.5)), " 12.5");
  EXPECT_EQ(Str(Value(1e15)), " 1E+15");
  EXPECT_EQ(Str(Value(0.5)), " 0.5");
  EXPECT_EQ(Str(Value(95.0)), " 95");
}

// A host may run the process under a locale with a decimal comma (a Qt
// application takes the system's): the text forms and the reading of
// numbers must not follow it.
TEST(Str, TextFormsIgnoreTheProcessLocale) {
  // Copied into a string because later setlocale calls may overwrite the text the returned pointer
  // refers to.
  const std::string vorher = std::setlocale(LC_NUMERIC, nullptr);
  bool komma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR"}) {
    // The name alone is not relied on; the locale must really use a comma, or the test would prove
    // nothing.
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
      komma = true;
      break;
    }
  }
  if (!komma) {
    std::setlocale(LC_NUMERIC, vorher.c_str());
    TARVO_SKIP_MISSING("no locale with a decimal comma is installed");
  }
  // All results are collected under the comma locale and checked after the old one is back.
  const std::string cstr = CStr(12.5);
  const std::string str = Str(-459.65);
  const std::string exp = CStr(1.2E15);
  const std::string single = CStr(1.0F / 3.0F);
  const double gelesen = CDbl("12.5");
  std::setlocale(LC_NUMERIC, vorher.c_str());
  EXPECT_EQ(cstr, "12.5");
  EXPECT_EQ(str, "-459.65");
  EXPECT_EQ(exp, "1.2E+15");
  EXPECT_EQ(single, "0.3333333");
  EXPECT_EQ(gelesen, 12.5);
}

// Numbers in texts read with "." whatever the process locale: also under
// one whose decimal separator is not a single byte (the Arabic one of
// Pashto panels).
TEST(CDbl, TextsReadTheSameUnderEveryProcessLocale) {
  const std::string vorher = std::setlocale(LC_NUMERIC, nullptr);
  int gelaufen = 0;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "ps_AF.UTF-8", "ps_AF.utf8"}) {
    // A failed setlocale leaves the current locale as it was, so there is nothing to restore here.
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    SCOPED_TRACE(name);
    ++gelaufen;
    const double zwoelf = CDbl("12.5");
    const double klein = CDbl(" -0.25E-1 ");
    const std::int16_t gerade = CInt("2.5");
    // The value 1e400 is beyond the range of a double and must be reported as an overflow.
    const std::int32_t ueberlauf = fehlerVon([] { return CInt("1e400"); });
    std::setlocale(LC_NUMERIC, vorher.c_str());
    EXPECT_EQ(zwoelf, 12.5);
    EXPECT_EQ(klein, -0.025);
    EXPECT_EQ(gerade, 2);
    EXPECT_EQ(ueberlauf, fehler::Ueberlauf);
  }
  std::setlocale(LC_NUMERIC, vorher.c_str());
  // Without this, a system with none of these locales would pass the test with nothing checked.
  if (gelaufen == 0) TARVO_SKIP_MISSING("no locale other than C is installed");
}

TEST(Int16Arithmetic, OverflowsAsSoonAsAnIntermediateLeavesTheRange) {
  // 1000 + 100 * m + i, evaluated as the legacy code does.
  EXPECT_EQ(addInt16(addInt16(1000, mulInt16(100, 317)), 10), 32710);
  // The product 31800 still fits, but adding 1000 gives 32800, above 32767. In the next line the
  // product itself is already 32800.
  EXPECT_EQ(fehlerVon([] { (void)addInt16(1000, mulInt16(100, 318)); }), 6);
  EXPECT_EQ(fehlerVon([] { (void)mulInt16(100, 328); }), 6);
}

TEST(Value, ElementsAreCheckedAgainstTheArray) {
  // Two elements allow the indexes 0 and 1. Indexing a Value that is no array gives a different
  // error from an index out of range.
  Value a(Array{Value(1.0), Value("x")});
  EXPECT_EQ(CStr(a.element(1)), "x");
  EXPECT_EQ(fehlerVon([&] { (void)a.element(2); }), 9);
  EXPECT_EQ(fehlerVon([&] { (void)a.element(-1); }), 9);
  EXPECT_EQ(fehlerVon([] { (void)Value(1.0).element(0); }), 13);
}

TEST(Comparison, DoubleAgainstAnyValue) {
  EXPECT_TRUE(groesserAls(1800, Value("1500")));
  EXPECT_FALSE(groesserAls(1200, Value(std::int16_t{1500})));
  // An empty Value compares as 0. Null makes the comparison false and raises no error, unlike text
  // that is not a number.
  EXPECT_TRUE(groesserAls(1, Value()));
  EXPECT_EQ(fehlerVon([] { (void)groesserAls(1, Value("abc")); }), 13);
  EXPECT_FALSE(groesserAls(1, Value::null()));
}

}  // namespace
}  // namespace tarvo
