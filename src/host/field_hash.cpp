/*
 * Builds a plain text, not a digest, from a payload's pairs. The source map has no fixed order, so
 * sorting is what gives equal contents equal texts.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

std::string ComputeFieldHash(const FixturePayload& payload) {
    const StringMap& source = payload.fields.empty() ? payload.values : payload.fields;

    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(source.size());
    size_t length = 0;
    for (const auto& [key, value] : source) {
        if (key.empty()) continue;
        // The pairs are views into the payload's map, which must stay unchanged until the text is
        // built.
        pairs.emplace_back(key, value);
        length += key.size() + value.size() + 2;
    }
    std::sort(pairs.begin(), pairs.end());

    std::string text;
    text.reserve(length);
    for (const auto& [key, value] : pairs) {
        text.append(key).append("=").append(value).append(";");
    }
    return text;
}

}  // namespace RGSync
