// Fuzzes the reader of the panel's user file (Runtime/users.txt) and its
// check of the password hashes.
//
// The input is the file text. A file read without error holds valid names,
// levels 0 to 9 and only hashes within the bounds, each name once; an
// error names its line. No hash is verified: a verify costs what the bounds
// allow, which is the point of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "panel/runtime/users.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using panel::runtime::UserFile;
  try {
    const UserFile users = UserFile::parse(text, "users.txt");
    std::set<std::string> names;
    for (const auto& u : users.users()) {
      if (!UserFile::validName(u.name) || u.level < 0 || u.level > 9) std::abort();
      if (!panel::runtime::checkHash(u.hash).empty()) std::abort();
      if (!names.insert(u.name).second) std::abort();
    }
  } catch (const panel::runtime::UserFileError& e) {
    if (e.line() < 1 || e.why().empty()) std::abort();
  }
  // The hash check alone, on the whole input.
  (void)panel::runtime::checkHash(text);
  return 0;
}
