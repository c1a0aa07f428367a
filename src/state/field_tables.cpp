/*
 * Turns the field mapping and the known field names into line-based text for storage, and back.
 * Each entry takes one line of tab-separated columns; a line with text that needs encoding holds
 * hexadecimal columns and ends in a marker column. A marked line that does not decode is no error:
 * the parsers read it as plain text.
 */
#include "state/field_tables.h"

#include <optional>
#include <utility>

#include "state/connection_blob.h"
#include "state/text_lines.h"

namespace RGSync {

using TextLines::kHexMarker;
using TextLines::NeedsEncoding;
using TextLines::TakeColumn;

std::string FormatFieldMapping(const StringMap& mapping) {
    std::string text;
    for (const auto& [key, value] : mapping) {
        if (key.empty()) continue;
        // One marker covers the whole line, so both columns are encoded even when only one needs
        // it: key "AB" becomes "4142" beside such a value.
        if (NeedsEncoding(key) || NeedsEncoding(value)) {
            text.append(HexEncodeUpper(key)).append("\t").append(HexEncodeUpper(value));
            text.append("\t").append(kHexMarker).append("\n");
        } else {
            text.append(key).append("\t").append(value).append("\n");
        }
    }
    return text;
}

StringMap ParseFieldMapping(std::string_view text) {
    StringMap mapping;
    TextLines::ForEachNonEmptyLine(text, [&mapping](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = TakeColumn(rest, '\t');
        const std::string_view value = TakeColumn(rest, '\t');
        const std::string_view marker = TakeColumn(rest, '\t');
        if (marker == kHexMarker) {
            std::optional<std::string> decoded_key = TryHexDecode(key);
            std::optional<std::string> decoded_value = TryHexDecode(value);
            if (decoded_key && decoded_value) {
                // An empty decoded value is kept, since TryHexDecode tells it apart from bad
                // hexadecimal; an empty decoded key drops the entry.
                if (!decoded_key->empty())
                    mapping.insert_or_assign(std::move(*decoded_key), std::move(*decoded_value));
                return;
            }
        }
        if (key.empty()) return;
        // When a key occurs on two lines, the later value wins.
        mapping.insert_or_assign(std::string(key), std::string(value));
    });
    return mapping;
}

std::string FormatKnownFields(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        if (NeedsEncoding(name)) {
            text.append(HexEncodeUpper(name)).append("\t").append(kHexMarker).append("\n");
        } else {
            text.append(name).append("\n");
        }
    }
    return text;
}

std::vector<std::string> ParseKnownFields(std::string_view text) {
    std::vector<std::string> names;
    TextLines::ForEachNonEmptyLine(text, [&names](std::string_view line) {
        std::string_view rest = line;
        const std::string_view name = TakeColumn(rest, '\t');
        if (rest == kHexMarker) {
            if (std::optional<std::string> decoded = TryHexDecode(name)) {
                if (!decoded->empty()) names.push_back(std::move(*decoded));
                return;
            }
        }
        // Takes the whole line, tabs included, not just its first column; order and duplicates are
        // kept.
        names.emplace_back(line);
    });
    return names;
}

}  // namespace RGSync
