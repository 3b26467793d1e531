// The sample panel project and the control agree on the panel items: every
// item the control reads at start and every row's field item is defined in
// the project's item file, so the sample starts without an unknown item.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "components_support.h"
#include "panel/runtime/items.h"
#include "tarvo/platform/items.h"

namespace panel::test {
namespace {

namespace namen = tarvo::namen;

TEST(SampleProject, DefinesEveryPanelItemTheControlReads) {
  const std::string text =
      readFile(std::filesystem::path(TARVO_SOURCE_DIR) / "examples/panel/Runtime/items.txt");
  ASSERT_FALSE(text.empty());
  std::vector<runtime::ItemFileError> errors;
  std::set<std::string> defined;
  int machines = 0;
  for (const auto& d : runtime::parseItemDefinitions(text, &errors)) {
    defined.insert(d.name);
    if (d.name == namen::kMaschinenAnzahl) machines = tarvo::CInt(d.value);
  }
  EXPECT_TRUE(errors.empty());
  std::vector<std::string> wanted = {namen::kOcxName,         namen::kAktuelleMaschine, namen::kPasswort,
                                     namen::kMaschinenAnzahl, namen::kAufloesung,       namen::kArabisch};
  ASSERT_GT(machines, 0);
  for (int m = 1; m <= machines; ++m) wanted.push_back(namen::maschinenBez(m));
  for (const int r : tarvo::kZeilen) wanted.push_back(namen::sollwertItem(r));
  for (const std::string& item : wanted) EXPECT_TRUE(defined.contains(item)) << item;
}

}  // namespace
}  // namespace panel::test
