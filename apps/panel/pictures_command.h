// tarvo-panel pictures: the page of every machine, resolution and language of
// a project as PNG files, made the same way on every run (a fixed clock, the
// simulated machines run the same ten steps, the DejaVu fonts), so that a
// project kept in version control can see in CI whether a change altered a
// page: --out writes them, --compare compares with a folder of earlier ones.
#pragma once

#include <filesystem>

namespace panel::app {

// argv[0] is "pictures". Exit status: 0 written or all alike, 1 a page
// differs (or is new, or gone), 2 the pictures could not be made.
int runPicturesCommand(int argc, char** argv, const std::filesystem::path& defaultPanel);

}  // namespace panel::app
