// The .vwstrings reader: any text gives a table, keys are trimmed and hold no
// '=', and a table's entries resolve through the same reader when they are
// written back in the file's own form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "sdk/string_resources.h"

namespace {

using RGSyncFuzz::Check;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One "Key = Text" line that the reader turns back into `text`.
std::string EntryLine(const std::string& key, const std::string& text) {
    std::string line = key + " = ";
    for (const char c : text) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            line += c;
        }
    }
    return line + '\n';
}

bool Writable(const std::string& text) {
    // Outer blanks are trimmed and a carriage return cannot be written.
    return text.find('\r') == std::string::npos &&
           (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VWSdk::StringTable table = VWSdk::ParseStringTable(RGSyncFuzz::AsText(data, size));
    std::string rewritten;
    VWSdk::StringTable writable;
    for (const auto& [key, text] : table) {
        Check(!key.empty(), "a key is not empty");
        Check(key.find('=') == std::string::npos, "a key holds no '='", key);
        Check(key.find('\n') == std::string::npos, "a key holds no line feed", key);
        Check(key.empty() || (!IsBlank(key.front()) && !IsBlank(key.back())), "a key is trimmed", key);
        if (!key.empty() && key.front() != '#' && !key.starts_with("\xEF\xBB\xBF") && Writable(text)) {
            rewritten += EntryLine(key, text);
            writable.emplace(key, text);
        }
    }
    Check(VWSdk::ParseStringTable(rewritten) == writable, "entries written back read the same", rewritten);
    return 0;
}
