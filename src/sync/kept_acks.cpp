/*
 * Three maps keyed by binding hold what is still waiting: a body the host has not stored, the
 * outcomes of carried-out instructions, and an older setting text that a delivery has overtaken.
 * Keep fills the first two; Stored and Delivered release an entry only when the body text they are
 * given equals the kept one, so word about an older body leaves a newer one in place.
 * WithValidUtf8 stands apart from the maps and works on its argument alone.
 */
#include "sync/kept_acks.h"

#include <string_view>
#include <utility>

#include "state/text_codes.h"

namespace RGSync {

void KeptAcknowledgements::Keep(const std::string& key, const std::string& body, const ApplyResult& apply) {
    unstored_[key] = body;
    auto shared_body = std::make_shared<const std::string>(body);
    for (const InstructionApplyResult& entry : apply.instruction_results) {
        if (entry.instruction_id.empty() || entry.status == InstructionStatus::Deferred || entry.status == InstructionStatus::PendingGeometry) continue;
        // An outcome reported again now belongs to the newest body. If body A reports instructions
        // 1 and 2 and body B reports 2 again, delivering A drops only 1, and 2 waits for B.
        outcomes_[key].insert_or_assign(entry.instruction_id, KeptOutcome{entry, shared_body});
    }
}

void KeptAcknowledgements::Stored(const std::string& key, const std::string& body) {
    const auto found = unstored_.find(key);
    if (found != unstored_.end() && found->second == body) unstored_.erase(found);
}

void KeptAcknowledgements::Delivered(const std::string& key, const std::string& body) {
    Stored(key, body);
    const auto binding = outcomes_.find(key);
    if (binding == outcomes_.end()) return;
    std::erase_if(binding->second, [&](const auto& kept) { return *kept.second.body == body; });
    // An empty entry left behind would look to Rebind like outcomes of this key's own and block a
    // move to it.
    if (binding->second.empty()) outcomes_.erase(binding);
}

void KeptAcknowledgements::ForgetBodies(const std::string& key) {
    unstored_.erase(key);
}

size_t KeptAcknowledgements::OutcomeCount() const {
    size_t count = 0;
    for (const auto& binding : outcomes_) count += binding.second.size();
    return count;
}

void KeptAcknowledgements::Rebind(const std::string& from, const std::string& to) {
    if (from == to) return;
    if (const auto body = unstored_.find(from); body != unstored_.end() && !unstored_.contains(to)) {
        std::string moved = std::move(body->second);
        // The text is moved out first because erase destroys it; the erase precedes emplace
        // because an insertion may rehash and invalidate the iterator.
        unstored_.erase(body);
        unstored_.emplace(to, std::move(moved));
    }
    if (const auto kept = outcomes_.find(from); kept != outcomes_.end() && !outcomes_.contains(to)) {
        auto moved = std::move(kept->second);
        outcomes_.erase(kept);
        outcomes_.emplace(to, std::move(moved));
    }
    if (const auto replaced = superseded_.find(from); replaced != superseded_.end() && !superseded_.contains(to)) {
        std::string copied = replaced->second;
        superseded_.emplace(to, std::move(copied));
    }
}

bool KeptAcknowledgements::IsSuperseded(const std::string& key, const std::string& stored) const {
    const auto found = superseded_.find(key);
    return found != superseded_.end() && found->second == stored;
}

std::vector<std::pair<std::string, std::string>> KeptAcknowledgements::SupersededBodies() const {
    return {superseded_.begin(), superseded_.end()};
}

std::optional<std::string> KeptAcknowledgements::UnstoredBody(const std::string& key) const {
    const auto found = unstored_.find(key);
    if (found == unstored_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::pair<std::string, std::string>> KeptAcknowledgements::UnstoredBodies() const {
    return {unstored_.begin(), unstored_.end()};
}

// The pointer leads into the map: Delivered may erase the entry and a later Keep may overwrite it,
// so it must not be held across those calls.
const InstructionApplyResult* KeptAcknowledgements::OutcomeOf(const std::string& key,
                                                              const std::string& instruction_id,
                                                              const std::string& vectorworks_uid) const {
    const auto binding = outcomes_.find(key);
    if (binding == outcomes_.end()) return nullptr;
    const auto found = binding->second.find(instruction_id);
    if (found == binding->second.end() || found->second.result.vectorworks_uid != vectorworks_uid) return nullptr;
    return &found->second.result;
}

std::string WithValidUtf8(std::string text) {
    if (!HasInvalidUtf8(text)) return text;
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size() + 16);
    size_t i = 0;
    while (i < text.size()) {
        // Without the cast, a byte such as 0xC3 is negative where char is signed and would pass as
        // ASCII.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            valid += text[i++];
            continue;
        }
        size_t bad = 0;
        const size_t length = Utf8SequenceLength(text, i, bad);
        if (length > 0) {
            valid.append(text, i, length);
            i += length;
        } else {
            // A length of 0 means ill-formed: one replacement covers all `bad` bytes, which are
            // then skipped.
            valid += kReplacement;
            i += bad;
        }
    }
    return valid;
}

}  // namespace RGSync
