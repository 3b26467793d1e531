// Where a program finds what it needs when it is installed: the control
// module and the sample project lie relative to the program's own place
// (<prefix>/bin, <prefix>/lib/.../tarvo, <prefix>/share/tarvo/panel), so an
// installed tree can be moved or unpacked anywhere. In the build tree the
// build's own files are used.
#pragma once

#include <filesystem>

namespace panel::app {

// The folder of the running program.
std::filesystem::path programFolder();

// The installed control module beside the program's tree; empty when there
// is none (the panel host then looks beside the program and in ../lib).
std::filesystem::path installedModule();

// The installed sample project when there is one, else `buildSample`.
std::filesystem::path samplePanel(const std::filesystem::path& buildSample);

// Qt says on standard error that XDG_RUNTIME_DIR is not set, which matters
// only to a program with windows: a program that shows none (a tool, a
// headless run) leaves that warning out. Every other message passes.
void quietRuntimeDirWarning();

}  // namespace panel::app
