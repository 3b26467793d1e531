// The panel project's text formats and the reading of its files, without Qt:
// the language texts (KEY = TEXT lines) and the whole read of a file of the project with its size limit.
// Every file of the project is read beneath the panel folder, as a regular file only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace panel::runtime {

// The size limits of the project's files that are read whole; a larger file
// is not read (its defaults apply) and the load names it.
inline constexpr std::size_t kItemsFileLimit = std::size_t{4} << 20;     // Runtime/items.txt
inline constexpr std::size_t kTextsFileLimit = std::size_t{4} << 20;     // each Runtime/texts_<lang>.txt
inline constexpr std::size_t kPanelIniLimit = std::size_t{64} << 10;     // Runtime/panel.ini
inline constexpr std::size_t kChannelsFileLimit = std::size_t{1} << 20;  // Runtime/channels.txt
inline constexpr std::size_t kPictureFileLimit = std::size_t{32} << 20;  // a picture the panel shows

// A text without the blanks and tabs around it (and a line's carriage
// return): the one trim of the panel's project files and of the limit texts
// the control hands over.
std::string_view trim(std::string_view s);

// KEY = TEXT lines into a map; a later line for the same key wins.
std::map<std::string, std::string> parseTexts(std::string_view text);

enum class ReadResult {
  Read,
  Missing,     // no such file
  Refused,     // no regular file, or it leads out of the panel folder
  Unreadable,  // larger than its limit, or a read failed
};

// Reads the file `relative` ("Runtime/items.txt") of the panel folder whole.
// Missing: there is no such file (no problem). Refused, Unreadable: it is
// no regular file, leads out of the folder, is larger than `limit` or cannot
// be read; `problem` then says so ("Runtime/items.txt: not read: not a
// regular file").
ReadResult readProjectFile(const std::filesystem::path& panelFolder, const std::string& relative,
                           std::size_t limit, std::string& text, std::string& problem);

// The same for a file known by its full name, as the environment gives it:
// read beneath `panelFolder` when it lies in it (a name outside it is
// refused); with no panel folder, opened by the full name, by the same
// rules for its kind and size. `problem` names the full name.
ReadResult readPanelFile(const std::filesystem::path& panelFolder, const std::string& fullName,
                         std::size_t limit, std::string& bytes, std::string& problem);

}  // namespace panel::runtime
