#pragma once

// The acknowledgement of applied batches from the apply to its delivery: the
// body stored in the drawing's settings under its binding key, the bodies and
// outcomes kept in memory beside it (KeptAcknowledgements), the answers given
// from those outcomes to instructions handed out again, the settling after a
// run delivered a body, and the carry of a moved drawing's body to its new
// binding. Main thread only; no call throws except where stated.
//
// Memory: the outcomes of a binding are kept until a body that reports them
// is delivered, whatever drawing runs meanwhile and after Reset: the service
// hands an instruction out again until it learns its outcome, and carried
// out a second time it would be reported untruly (a deletion as
// object_missing, a creation made twice). So what stays in memory is the
// undelivered outcomes of every binding this process applied to (those of a
// body the service refused for good included) and the bodies the host
// refused to store.

#include <functional>
#include <string>
#include <vector>

#include "host/apply_result.h"
#include "host/fixture_payload.h"
#include "host/ivw_host.h"
#include "state/document_sync_config.h"
#include "sync/kept_acks.h"
#include "sync/sync_run.h"

namespace RGSync {

// The sync run id an acknowledgement of the run's pulled instructions
// carries: the pull's when the service gave one, else the run's own. Applied
// and deferred instructions answer the same pull, so both carry it.
const std::string& AckSyncRunId(const SyncRunResult& result);

class AcknowledgementLedger {
public:
    explicit AcknowledgementLedger(IVWHost& host) : host_(host) {}

    // The settings key of the acknowledgement waiting for a binding.
    static std::string KeyOf(const DocumentBinding& binding);

    // Stores the acknowledgement of the run's pulled instructions with
    // `apply` as their outcome (none pulled: nothing). Kept in memory first:
    // should the host refuse the write, later ticks store it again and the
    // next run delivers it from memory meanwhile.
    void StoreForRun(const SyncRunResult& result, const ApplyResult& apply);
    // The body the next run of `binding` delivers ("" for none): one the host
    // refused to store is newer than any stored one. Throws what the host
    // throws.
    std::string BodyToDeliver(const DocumentBinding& binding);
    // Stores the kept bodies the host refused earlier, and clears the stored
    // bodies replaced by delivered ones that the host refused to clear; a
    // refusal waits for the next try.
    void StoreKept() noexcept;

    // Applies a run's batch through `apply`: an instruction this process
    // carried out already (handed out again before its acknowledgement
    // arrived) is answered with its kept outcome instead, marked
    // answered_from_kept_outcome. The results stay one per payload, in the
    // batch's order. Throws what `apply` throws.
    ApplyResult ApplyBatch(const SyncRunResult& result,
                           const std::function<ApplyResult(const std::vector<FixturePayload>&)>& apply) const;

    // After a run that delivered (or had refused for good) the stored
    // acknowledgement: clears the setting when it still holds that body, and
    // lets a kept copy of it go. Delivered from memory, the body replaced the
    // older one the setting holds: that one is cleared too (marked never to
    // be delivered until it is). Throws what the host throws.
    void SettleDelivered(const SyncRunResult& result);
    // The outcomes the delivered body carried are kept no longer. Called once the run's own batch has been applied: a service
    // that hands an instruction out again in the very run that delivered its
    // outcome gets that outcome, the one it was just told, and is not
    // answered from it after that run.
    void ForgetDeliveredOutcomes(const SyncRunResult& result);
    // Both, for a result that is dropped: a refused settings call leaves the
    // body stored, to be sent once more, and fails nothing.
    void SettleQuietly(const SyncRunResult& result) noexcept;

    // Reset: the binding's stored body and the bodies kept for it go (its
    // outcomes stay, see KeptAcknowledgements::ForgetBodies).
    void Clear(const DocumentBinding& binding);
    // Once a drawing that was stored under another name (`moved_from`) than
    // it has now is stored under its name: the acknowledgement waiting under
    // the binding of that name, stored or kept in memory, moves to `now`.
    void CarryOfMovedDocument(const std::string& moved_from, const DocumentBinding& now) noexcept;

    const KeptAcknowledgements& Kept() const { return kept_; }

private:
    // Clears the setting of `key` when it holds `replaced`, a body marked
    // superseded, and lets the mark go; a refusal keeps the mark.
    void ClearSuperseded(const std::string& key, const std::string& replaced) noexcept;

    IVWHost& host_;
    KeptAcknowledgements kept_;
};

}  // namespace RGSync
