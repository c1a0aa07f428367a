/*
 * Looks up one text by building the table's path, reading the whole file, parsing it into a map
 * and searching for the key. Nothing is cached, so each lookup reads and parses the file again. A
 * missing file, a rejected name and an absent key all end in the same empty optional.
 */
#include "sdk/string_resources.h"

#include <fstream>

namespace VWSdk {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Works in one pass from left to right, so an escaped backslash uses up both characters: the text
// \\n becomes a backslash followed by the letter n, not a line break. A lone backslash at the end
// is copied.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Opening at the end makes tellg give the file size, and binary mode keeps that size equal to
    // the number of bytes read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(text.data(), size)) return std::nullopt;
    return text;
}

}  // namespace

StringTable ParseStringTable(std::string_view text) {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

    StringTable table;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without a line break has end == npos; substr then takes the rest, and
        // removing everything ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        if (key.empty()) continue;
        // Trimming comes before unescaping, so a \t or \n written at the edge of a text survives.
        // Only the first '=' splits: "A = b=c" gives key "A" and text "b=c".
        table.insert_or_assign(std::string(key), Unescape(Trim(line.substr(equals + 1))));
    }
    return table;
}

std::string StringTableRelativePath(std::string_view resource_folder, std::string_view set) {
    std::string path;
    // The fixed parts take 19 characters, 9 for "/Strings/" and 10 for ".vwstrings", so 20 extra
    // avoids a second allocation.
    path.reserve(resource_folder.size() + set.size() + 20);
    path.append(resource_folder).append("/Strings/").append(set).append(".vwstrings");
    return path;
}

std::optional<std::string> LoadResourceString(std::string_view resource_root, std::string_view resource_folder,
                                              std::string_view set, std::string_view key) {
    if (resource_root.empty() || !IsPlainName(resource_folder) || !IsPlainName(set)) return std::nullopt;
    std::string path(resource_root);
    // back() needs a non-empty root, which the check above ensures.
    if (path.back() != '/') path.push_back('/');
    path += StringTableRelativePath(resource_folder, set);

    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return std::nullopt;
    const StringTable table = ParseStringTable(*text);
    const auto entry = table.find(key);
    if (entry == table.end()) return std::nullopt;
    return entry->second;
}

}  // namespace VWSdk
