#pragma once

// The acknowledgements of applied batches as this process knows them, kept in
// memory beside the stored setting. Once the drawing has been changed, its
// outcome must reach the service even when the host refuses to store it: a
// body the host did not take is kept until it is stored or delivered, and the
// outcome of every instruction the batch carried out is kept until its
// acknowledgement is delivered, so that an instruction handed out again (its
// lease ran out meanwhile) is answered with the outcome it really had instead
// of being carried out a second time. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/apply_result.h"

namespace RGSync {

class KeptAcknowledgements {
public:
    // A body about to be stored under the binding key `key`, with the apply
    // result it reports: the body is kept as not stored (until Stored), and
    // the outcome of every instruction the apply carried out (every status
    // but "deferred" and "pending_geometry") replaces what was kept for it.
    void Keep(const std::string& key, const std::string& body, const ApplyResult& apply);
    // The host took the body (a later run reads it from the setting), or the
    // service refused it for good: it is no longer kept; its outcomes are.
    void Stored(const std::string& key, const std::string& body);
    // A run delivered the body: it is no longer kept, nor the outcomes it
    // carried (the service hands a finished instruction out no more).
    void Delivered(const std::string& key, const std::string& body);
    // Reset: the bodies kept for the binding go. Its outcomes stay: the
    // service may hand an instruction this drawing carried out again (its
    // lease ran out), and carried out anew it would tell the show less
    // than the outcome does (a creation completed in place reads as
    // already current, and its device is not reported afresh).
    void ForgetBodies(const std::string& key);
    // How many outcomes are kept, over every binding.
    size_t OutcomeCount() const;
    // The drawing of binding `from` now goes by binding `to` (saved under
    // another name): what is kept for `from` moves there, unless `to` keeps
    // something of its own. A replaced body marked for `from` is marked for
    // `to` as well: the setting of either name may hold it.
    void Rebind(const std::string& from, const std::string& to);

    // A run delivered a body the host had refused to store, while the
    // setting still holds `stored`, an older body it replaced: that one is
    // never to be delivered again (see IsSuperseded). Marked until the
    // setting no longer holds it (SupersededCleared).
    void Superseded(const std::string& key, const std::string& stored) { superseded_[key] = stored; }
    // Whether the setting's text is such a replaced body.
    bool IsSuperseded(const std::string& key, const std::string& stored) const;
    // The setting of `key` no longer holds the replaced body: the mark goes.
    void SupersededCleared(const std::string& key) { superseded_.erase(key); }
    // Every binding with a replaced body marked, with that body.
    std::vector<std::pair<std::string, std::string>> SupersededBodies() const;

    // The newest body of the binding that the host has not stored, if any.
    std::optional<std::string> UnstoredBody(const std::string& key) const;
    // Every binding with a body still to store, with that body.
    std::vector<std::pair<std::string, std::string>> UnstoredBodies() const;
    // The outcome of an instruction carried out on the binding and not yet
    // delivered, when it was for the same object; null otherwise.
    const InstructionApplyResult* OutcomeOf(const std::string& key, const std::string& instruction_id,
                                            const std::string& vectorworks_uid) const;

private:
    struct KeptOutcome {
        InstructionApplyResult result;
        std::shared_ptr<const std::string> body;  // the body that reports it last
    };
    std::unordered_map<std::string, std::string> unstored_;  // binding key -> body
    std::unordered_map<std::string, std::string> superseded_;  // binding key -> stored body replaced
    std::unordered_map<std::string, std::unordered_map<std::string, KeptOutcome>> outcomes_;
};

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, nothing
// else changed: the settings store keeps only UTF-8 text, and a value read
// back from the drawing may hold other bytes. Inside a JSON text such bytes
// occur only in string values, so the result is the same JSON.
std::string WithValidUtf8(std::string text);

}  // namespace RGSync
