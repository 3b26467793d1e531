/*
 * Checks the exact text of the item names under which machine and panel values are addressed.
 * Machine items are built by inserting a designation twice into a fixed pattern, panel items are
 * constants or carry a number. The comparisons are on whole strings, so a changed blank, bracket
 * or digit shows up as a failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarvo/platform/items.h"

namespace tarvo::test {
namespace {

// One naming function with the item it must build for the designation "W2".
struct NamensFall {
  const char* was;
  std::function<std::string(std::string_view)> bilde;
  const char* fuerW2;
};

TEST(Names, MachineItemsFollowTheOneCompositionRule) {
  // "W2" lands once before "_T_" and once after "<.m". The last row sits in the block zyk_allge,
  // the others in drehzahl, so the block belongs to the function and not to the designation.
  const std::vector<NamensFall> faelle = {
      {"setpoints of rows 1..16", namen::dreh, "Ch1.W2_T_drehzahl<.mW2_dreh>"},
      {"setpoints of input rows", namen::drehZs, "Ch1.W2_T_drehzahl<.mW2_dreh_zs>"},
      {"values of output rows", namen::drehZi, "Ch1.W2_T_drehzahl<.mW2_dreh_zi>"},
      {"change flag", namen::drehAender, "Ch1.W2_T_drehzahl<.mW2_drehaender>"},
      {"limit", namen::grenze, "Ch1.W2_T_drehzahl<.mW2_grenze>"},
      {"rotation angle", namen::drehstop, "Ch1.W2_T_drehzahl<.mW2_drehstop>"},
      {"drying drum, without closing bracket", namen::trodreh, "Ch1.W2_T_drehzahl<.mW2_trodreh"},
      {"actual rate", namen::drehzahl, "Ch1.W2_T_zyk_allge<.mW2_drehzahl>"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    EXPECT_EQ(f.bilde("W2"), f.fuerW2);
  }
}

TEST(Names, TheDesignationIsCopiedUnchangedIntoBothPlaces) {
  // Nothing is trimmed, checked or re-encoded: an empty designation leaves both places empty,
  // blanks stay, and the two bytes of a UTF-8 letter pass through as they are.
  EXPECT_EQ(namen::dreh(""), "Ch1._T_drehzahl<.m_dreh>");
  EXPECT_EQ(namen::grenze(" a.B "), "Ch1. a.B _T_drehzahl<.m a.B _grenze>");
  EXPECT_EQ(namen::drehzahl("W\xC3\xA4"), "Ch1.W\xC3\xA4_T_zyk_allge<.mW\xC3\xA4_drehzahl>");
}

TEST(Names, PanelItems) {
  // The number is appended without padding or a range check, so 0 and -1 give names too.
  EXPECT_EQ(namen::maschinenBez(3), "parameter<.maschinenbez_3>");
  EXPECT_EQ(namen::maschinenBez(12), "parameter<.maschinenbez_12>");
  EXPECT_EQ(namen::maschinenBez(0), "parameter<.maschinenbez_0>");
  EXPECT_EQ(namen::maschinenBez(-1), "parameter<.maschinenbez_-1>");
  // These names are C strings, so the text has to be compared and not the pointers.
  EXPECT_STREQ(namen::kOcxName, "Ch-1.intern<.ocxname>");
  EXPECT_STREQ(namen::kAktuelleMaschine, "Ch-1.intern<.aktuelle_maschine>");
  EXPECT_STREQ(namen::kPasswort, "Ch-1.intern<.passwort>");
  EXPECT_STREQ(namen::kMaschinenAnzahl, "parameter<.maschinenanzahl>");
  EXPECT_STREQ(namen::kAufloesung, "parameter<.aufloesung>");
  EXPECT_STREQ(namen::kArabisch, "Ch-1.param_client<.arabisch>");
}

// Numbers from 21 on belong to the second column and count from 1 again: 21 gives i2_01 and 28
// gives i2_08, while 16 stays in the first column as i1_16.
TEST(Names, SetpointFieldItemsHaveTwoDigitNumbersPerColumn) {
  EXPECT_EQ(namen::sollwertItem(1), "Ch-1.intern_v<.i1_01>");
  EXPECT_EQ(namen::sollwertItem(10), "Ch-1.intern_v<.i1_10>");
  EXPECT_EQ(namen::sollwertItem(16), "Ch-1.intern_v<.i1_16>");
  EXPECT_EQ(namen::sollwertItem(21), "Ch-1.intern_v<.i2_01>");
  EXPECT_EQ(namen::sollwertItem(28), "Ch-1.intern_v<.i2_08>");
}

}  // namespace
}  // namespace tarvo::test
