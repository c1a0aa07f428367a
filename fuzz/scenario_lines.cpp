// The headless host's scenario lines: words, ${NAME} variables, durations,
// numbers and assignments. Only StepError may be thrown; a word quoted with
// QuoteWord (a text with QuoteText) reads back as that one word; a duration
// formatted and read again is the same duration.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "headless_host/script_text.h"

namespace {

using namespace RGSyncHeadless;
using RGSyncFuzz::Check;

std::optional<std::string> FixedVariable(const std::string& name) {
    if (name == "BLOB") return std::string("RGCFG1:0A0A");
    if (name == "EMPTY") return std::string();
    return std::nullopt;
}

void CheckReadsBackAsOneWord(const std::string& quoted, const std::string& word, const char* what) {
    std::vector<std::string> words;
    try {
        words = SplitWords(quoted);
    } catch (const StepError&) {
        RGSyncFuzz::Fail(what, quoted);
    }
    Check(words.size() == 1 && words.front() == word, what, quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(RGSyncFuzz::AsText(data, size));
    try {
        for (const std::string& word : SplitWords(text)) {
            CheckReadsBackAsOneWord(QuoteWord(word), word, "QuoteWord reads back");
            (void)SplitAssignment(word);
            (void)ParseNumber(word);
            (void)ParseWholeNumber(word);
            if (const auto duration = ParseDuration(word)) {
                Check(duration->count() >= 0, "a duration is not negative", word);
                Check(ParseDuration(FormatDuration(*duration)) == duration, "a formatted duration reads back",
                      word);
            }
        }
    } catch (const StepError&) {
    }
    try {
        (void)ExpandVariables(text, FixedVariable);
    } catch (const StepError&) {
    }
    CheckReadsBackAsOneWord(QuoteText(text), text, "QuoteText reads back");
    return 0;
}
