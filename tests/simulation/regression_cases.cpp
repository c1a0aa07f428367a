/*
 * Holds a fixed table of seeds, each under a name and a line on the fault it found, for RunCase to
 * play one entry at a time. RunCase picks the path from the fields: a torture call above 0 plays
 * one torture cycle, and otherwise an empty script plays the seed's drawn workload. Every entry
 * here but the torture one gives just a name, a line and a seed, so it takes the workload path. No
 * entry depends on the ones before it, since each is played in a new World built from its own
 * seed.
 */
#include "regression_cases.h"

namespace RGSyncSim {

// The table is built on the first call and lives until the program ends, so a caller may keep the
// reference, or a pointer to an entry, between calls. C++ runs this initialization once even when
// several threads call together. Being const, the vector never grows, so no entry moves. The name
// and found fields are bare pointers to string literals; an entry whose text was built at run time
// would leave them dangling once that text was gone.
const std::vector<RegressionCase>& RegressionCases() {
    // The fields are filled by position: name, found, seed, script, faults, torture_call,
    // transport_fault. Fields left out take the defaults of RegressionCase, so three values mean
    // an empty script and torture_call 0. The torture entry has to write {} and false to reach the
    // last two: seed 1, call 1051, fault "4xx". That text must match a FaultName exactly, here the
    // one of ClientError, because TransportFaultNamed turns an unknown name into None. Call
    // numbers count from 1 through the cycle, so 1051 means another call once earlier calls are
    // added or removed.
    static const std::vector<RegressionCase> cases = {
        // Seeds that found their faults under the workload before it was
        // redrawn; they play something else now.
        {"refused-settings-reads-7", "settings reads the host refused", 7},
        {"refused-settings-reads-17", "settings reads the host refused", 17},
        {"refused-settings-reads-51", "settings reads the host refused", 51},
        {"refused-settings-reads-55", "settings reads the host refused", 55},
        {"refused-settings-reads-59", "settings reads the host refused", 59},
        {"refused-settings-reads-62", "settings reads the host refused", 62},
        {"refused-settings-reads-89", "settings reads the host refused", 89},
        {"refused-settings-reads-99", "settings reads the host refused", 99},
        {"refused-call-at-document-open-3079",
         "a host call refused while a document's open or activation run starts escaped, and its baseline run "
         "was lost",
         3079},
        {"refused-call-at-document-open-3945",
         "a host call refused while a document's open or activation run starts escaped", 3945},
        {"refused-message-or-untitled-identity-2864",
         "a refused message bar escaping the idle tick, or a document identity guessed as the untitled one", 2864},
        {"refused-message-or-untitled-identity-3701",
         "a refused message bar escaping the idle tick, or a document identity guessed as the untitled one", 3701},
        {"refused-message-or-untitled-identity-5227",
         "a refused message bar escaping the idle tick, or a document identity guessed as the untitled one", 5227},
        {"refused-message-or-untitled-identity-6600",
         "a refused message bar escaping the idle tick, or a document identity guessed as the untitled one", 6600},
        {"refused-message-or-untitled-identity-7310",
         "a refused message bar escaping the idle tick, or a document identity guessed as the untitled one", 7310},
        {"pasted-copy-1", "the reading skipping a device behind a pasted copy, or an apply writing the copy", 1},
        {"pasted-copy-22", "the reading skipping a device behind a pasted copy, or an apply writing the copy", 22},
        {"pasted-copy-56", "the reading skipping a device behind a pasted copy, or an apply writing the copy", 56},
        {"pasted-copy-1872", "the reading skipping a device behind a pasted copy, or an apply writing the copy", 1872},
        {"deferred-check-excused-by-any-edit-9769",
         "a creation's deferred check took any drawing edit as the later write of a value the host had not kept",
         9769},
        {"stop-faults-39", "one of the faults of the Stop and Reset round", 39},
        {"stop-faults-3140", "one of the faults of the Stop and Reset round", 3140},
        {"stop-faults-5681", "one of the faults of the Stop and Reset round", 5681},
        {"stop-faults-8315", "one of the faults of the Stop and Reset round", 8315},
        {"edit-of-waiting-creation-426",
         "the user's edit of a field a waiting creation wrote: a kept outcome's old values over a newer edit, "
         "a refused read-back taken for a dropped write, or a creation's error acknowledgement",
         426},
        {"edit-of-waiting-creation-1388", "the user's edit of a field a waiting creation wrote", 1388},
        {"edit-of-waiting-creation-1516", "the user's edit of a field a waiting creation wrote", 1516},
        {"edit-of-waiting-creation-3147", "the user's edit of a field a waiting creation wrote", 3147},
        {"edit-of-waiting-creation-3363", "the user's edit of a field a waiting creation wrote", 3363},
        {"edit-of-waiting-creation-6039", "the user's edit of a field a waiting creation wrote", 6039},
        {"edit-of-waiting-creation-6295", "the user's edit of a field a waiting creation wrote", 6295},
        {"edit-of-waiting-creation-7034", "the user's edit of a field a waiting creation wrote", 7034},
        {"edit-of-waiting-creation-7422", "the user's edit of a field a waiting creation wrote", 7422},
        {"waiting-creation-checked-each-round-343",
         "what the step waiting for a creation met when checked after each of its rounds", 343},
        {"waiting-creation-checked-each-round-932",
         "what the step waiting for a creation met when checked after each of its rounds", 932},
        {"waiting-creation-checked-each-round-1869",
         "what the step waiting for a creation met when checked after each of its rounds", 1869},
        {"waiting-creation-checked-each-round-11661",
         "what the step waiting for a creation met when checked after each of its rounds", 11661},
        {"deletion-handed-out-again-1204",
         "a deletion handed out again before its acknowledgement arrived, answered from its kept outcome", 1204},
        {"deletion-handed-out-again-1796",
         "a deletion handed out again before its acknowledgement arrived, answered from its kept outcome", 1796},
        {"refused-file-location-during-load-11653", "a file location the host refused during a load", 11653},
        {"refused-file-location-untitled-906",
         "a refused file location taken for an untitled drawing (Stop and Reset judged by the stored configuration)",
         906},
        {"refused-file-location-untitled-1070", "a refused file location taken for an untitled drawing", 1070},
        {"refused-file-location-untitled-2763", "a refused file location taken for an untitled drawing", 2763},
        {"creation-handed-out-again-after-reset-8251",
         "a creation handed out again after Reset and completed in place: its device was never reported", 8251},
        {"creation-of-a-deleted-fixture-torture-1",
         "a creation whose acknowledgement was refused, its fixture deleted by the show, handed out again after "
         "a restart: the drawing got the device back while the show held no fixture for it",
         1, {}, false, 1051, "4xx"},
        {"replaced-acknowledgement-delivered-again-5684",
         "a stored acknowledgement delivered again after a run that had delivered its replacement from memory "
         "failed",
         5684},
        {"edited-run-parked-creation-baseline-457",
         "a run the user edited meanwhile parked a creation; its completion stored the run's reading, made before "
         "the edits, as the baseline, and the edits were never reported",
         457},
        {"edited-run-parked-creation-baseline-2233",
         "a parked creation of a run the user edited meanwhile made its reading the baseline", 2233},
        {"creation-error-settled-before-observed-32",
         "the loop taken for settled while a device that a creation acknowledged with an error made waited for "
         "the observation that shows it to the show",
         32},
    };
    // The entries keep the order written above. A seed alone does not identify a case: 1 belongs
    // both to pasted-copy-1, which plays the workload, and to the torture entry, which plays a
    // cycle with call 1051 failing. The names do tell them apart, and each ends in its seed.
    return cases;
}

}  // namespace RGSyncSim
