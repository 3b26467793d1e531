// The item names the control builds reach the values they mean: on the
// sample panel every machine's names read that machine's arrays in the
// variable store and lie in that machine's register block of the
// controller channel, with as many elements as the rows they feed. A name
// built wrong (a misspelt part, a swapped suffix) is an unknown item there,
// the failure an operator would meet at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "components_support.h"
#include "panel/link/channels.h"
#include "panel/runtime/runtime.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"

namespace panel::test {
namespace {

namespace namen = tarvo::namen;
using tarvo::Value;

// The failure number a read of `item` raises; 0 when it reads.
std::int32_t readFailure(runtime::ItemStore& store, const std::string& item) {
  try {
    (void)store.read(item);
    return 0;
  } catch (const tarvo::Failure& f) {
    return f.number();
  }
}

// The elements of a value: 0 for a single value.
std::size_t elements(const Value& v) {
  return v.isArray() ? v.array().size() : 0;
}

class MachineItems : public ::testing::Test, private WithQt {
 protected:
  MachineItems() {
    qtApp();
    std::filesystem::copy(std::filesystem::path(TARVO_BINARY_DIR) / "panel", folder.path() / "panel",
                          std::filesystem::copy_options::recursive);
    rt.loadProject();
    channels = link::parseChannelFile(readFile(folder.path() / "panel" / "Runtime" / "channels.txt"));
  }

  [[nodiscard]] const link::ItemMapping* mapped(const std::string& item) const {
    for (const auto& c : channels.channels) {
      for (const auto& i : c.items) {
        if (i.name == item) return &i;
      }
    }
    return nullptr;
  }

  ScratchFolder folder;
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path() / "panel", "", 15, 15}};
  runtime::ItemStore& store = rt.store();
  link::ChannelFile channels;
};

struct MachineCase {
  const char* what;
  std::function<std::string(std::string_view)> build;
  std::size_t elements;  // 0: a single value
};

// Rows 1..16 read the setpoint array, rows 21..28 the input and output
// arrays; the flags and live values are single values.
const std::vector<MachineCase>& machineCases() {
  static const std::vector<MachineCase> cases = {
      {"setpoints of rows 1..16", namen::dreh, 16},
      {"setpoints of input rows", namen::drehZs, 8},
      {"values of output rows", namen::drehZi, 8},
      {"change flag", namen::drehAender, 0},
      {"limit", namen::grenze, 0},
      {"rotation angle", namen::drehstop, 0},
      {"drying drum", namen::trodreh, 0},
      {"actual rate", namen::drehzahl, 0},
  };
  return cases;
}

TEST_F(MachineItems, EveryMachinesNamesReadItsOwnArraysAndRegisters) {
  ASSERT_TRUE(rt.loadErrors().empty()) << rt.loadErrors().front();
  ASSERT_TRUE(channels.errors.empty());
  const int machines = tarvo::CInt(store.read(namen::kMaschinenAnzahl));
  ASSERT_GT(machines, 1) << "the sample has several machines, so a name of the wrong one shows";
  std::set<std::string> seen;
  for (int k = 1; k <= machines; ++k) {
    const std::string m = tarvo::CStr(store.read(namen::maschinenBez(k)));
    for (const auto& c : machineCases()) {
      const std::string item = c.build(m);
      SCOPED_TRACE(m + ": " + c.what + " " + item);
      EXPECT_TRUE(seen.insert(item).second) << "two uses share one item";
      ASSERT_EQ(readFailure(store, item), 0);
      EXPECT_EQ(elements(store.read(item)), c.elements);
      const link::ItemMapping* on = mapped(item);
      ASSERT_NE(on, nullptr) << "the controller does not serve it";
      EXPECT_EQ(on->count, static_cast<int>(c.elements));
      // Machine n's registers start at 100 * n.
      EXPECT_GE(on->address, 100 * k);
      EXPECT_LT(on->address + on->width(), 100 * (k + 1));
    }
  }
}

TEST_F(MachineItems, ANameBuiltWrongIsAnUnknownItem) {
  const std::string m = tarvo::CStr(store.read(namen::maschinenBez(2)));
  const std::vector<std::string> wrong = {
      namen::maschinenItem(m, namen::kDrehzahl, "_dreh"),             // the bracket missing
      namen::maschinenItem(m, namen::kDrehzahl, "_trodreh>"),         // a bracket the drum has not
      namen::maschinenItem(m, namen::kZykAllge, namen::kDreh),        // the wrong structure
      namen::maschinenItem(m, "_T_drehzahl<.", namen::kDrehzahlIst),  // the designation once
      namen::dreh("w2"),                                              // case matters
      namen::dreh(" " + m),                                           // so do blanks
      "Ch1." + m + "_T_drehzahl<.m" + m + "_dreh>x",
  };
  for (const std::string& item : wrong) {
    SCOPED_TRACE(item);
    EXPECT_EQ(readFailure(store, item), tarvo::fehler::UnbekanntesItem);
    EXPECT_EQ(mapped(item), nullptr);
  }
}

// The designation goes into both places exactly as the runtime delivered
// it: a machine whose designation has blanks, dots or umlauts is found.
TEST_F(MachineItems, TheDesignationIsUsedAsDelivered) {
  struct Case {
    const char* designation;
    const char* item;  // as the project names the machine's setpoints
  };
  const Case cases[] = {{"", "Ch1._T_drehzahl<.m_dreh>"},
                        {" a.B ", "Ch1. a.B _T_drehzahl<.m a.B _dreh>"},
                        {"W\xC3\xA4", "Ch1.W\xC3\xA4_T_drehzahl<.mW\xC3\xA4_dreh>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    store.define(c.item, Value(std::int16_t{7}));
    EXPECT_EQ(tarvo::CInt(store.read(namen::dreh(c.designation))), 7);
  }
}

// Every row's field, each start-up item and every machine's designation is
// defined by the project; rows that are none have no field item.
TEST_F(MachineItems, PanelItemsAndEveryRowsFieldAreDefined) {
  const int machines = tarvo::CInt(store.read(namen::kMaschinenAnzahl));
  std::vector<std::string> defined = {namen::kOcxName, namen::kAktuelleMaschine, namen::kPasswort,
                                      namen::kAufloesung, namen::kArabisch};
  for (int k = 1; k <= machines; ++k) defined.push_back(namen::maschinenBez(k));
  for (const std::string& item : defined) {
    SCOPED_TRACE(item);
    EXPECT_EQ(readFailure(store, item), 0);
  }
  EXPECT_EQ(readFailure(store, namen::maschinenBez(machines + 1)), tarvo::fehler::UnbekanntesItem);
  std::set<std::string> fields;
  for (const int r : tarvo::kZeilen) {
    SCOPED_TRACE(r);
    EXPECT_EQ(readFailure(store, namen::sollwertItem(r)), 0);
    EXPECT_TRUE(fields.insert(namen::sollwertItem(r)).second) << "two rows share one field item";
  }
}

}  // namespace
}  // namespace panel::test
