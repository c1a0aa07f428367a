#pragma once

// String resources: the texts a module shows in the host's interface (menu
// titles, categories, help texts), kept in string table files outside the
// code so that they can be edited and translated without a rebuild.
//
// A string table is a set of keyed texts in the file
//     <resource root>/<resource folder>/Strings/<set>.vwstrings
// (the pattern "%s/Strings/%s.vwstrings" with the folder and the set name,
// below the root the host names in IHostCallback::ResourceRoot).
//
// The .vwstrings format: UTF-8 text, one entry per line,
//     Key = Text
// - Lines that are empty or whose first non-blank character is '#' are
//   comments; a line without '=' is ignored.
// - The key is the text before the first '='; key and text are trimmed of
//   blanks (spaces, tabs, a trailing carriage return).
// - In the text, "\n" stands for a line break, "\t" for a tab and "\\" for a
//   backslash; any other backslash is kept as it is.
// - When a key appears twice, the later line wins.
// A UTF-8 byte order mark at the start of the file is skipped.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace VWSdk {

using StringTable = std::map<std::string, std::string, std::less<>>;

// The entries of a .vwstrings text.
StringTable ParseStringTable(std::string_view text);

// "<folder>/Strings/<set>.vwstrings": where a set lives below the resource root.
std::string StringTableRelativePath(std::string_view resource_folder, std::string_view set);

// The text of `key` in the string table `set` of the module's resource folder
// below `resource_root`; nothing when the file cannot be read or lacks the
// key. Folder and set must be plain names (no path separators, not "." or
// ".."), so that a lookup never reads outside the resource root.
std::optional<std::string> LoadResourceString(std::string_view resource_root, std::string_view resource_folder,
                                              std::string_view set, std::string_view key);

}  // namespace VWSdk
