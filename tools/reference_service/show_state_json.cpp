/*
 * Turns a show into one JSON document and puts such a document on disk. ShowStateJson reads the
 * show through its public views, which return copies, and builds the arrays and the counter object
 * from those copies. WriteShowStateFile knows nothing of the show: it takes a finished document,
 * so no call into the show happens during disk work.
 */
#include "reference_service/show_state_json.h"

#include <cstdio>
#include <fstream>

#include "reference_service/show_text.h"

namespace RGSync::Reference {

namespace {

using Json = nlohmann::json;

// An observed value that was not reported leaves its key out, so a reader can tell that case from
// one reported as an empty string.
Json FieldAckJson(const FieldAck& field) {
    Json entry = {{"vw_field", field.vw_field}, {"status", field.status}, {"value", field.value}};
    if (field.observed_value) {
        entry["observed_value"] = *field.observed_value;
    }
    entry["message"] = field.message;
    return entry;
}

}  // namespace

// Fixtures, instructions and counters come from three separate calls, so a change made by another
// thread in between can appear in a later part and not in an earlier one. A fixture's field_hash
// and an instruction's acknowledgement_ids are not written.
Json ShowStateJson(const ReferenceShow& show, const std::string& show_id) {
    Json fixtures = Json::array();
    for (const ShowFixture& fixture : show.Fixtures()) {
        fixtures.push_back({{"fixture_id", fixture.fixture_id},
                            {"vectorworks_uid", fixture.vectorworks_uid},
                            {"rigbinder_fixture_id", fixture.rigbinder_fixture_id},
                            {"symbol_name", fixture.symbol_name},
                            {"pending_creation", fixture.pending_creation},
                            {"fields", fixture.fields}});
    }
    Json instructions = Json::array();
    for (const ShowInstruction& instruction : show.Instructions()) {
        // Starting from an explicit array makes an instruction without field acknowledgements give
        // [] and not null.
        Json fields = Json::array();
        for (const FieldAck& field : instruction.field_acks) {
            fields.push_back(FieldAckJson(field));
        }
        instructions.push_back({{"instruction_id", instruction.instruction_id},
                                {"operation", instruction.operation},
                                {"fixture_id", instruction.fixture_id},
                                {"vectorworks_uid", instruction.vectorworks_uid},
                                {"rigbinder_fixture_id", instruction.rigbinder_fixture_id},
                                {"symbol_name", instruction.symbol_name},
                                {"field_keys", instruction.field_keys},
                                {"values", instruction.values},
                                {"state", InstructionStateName(instruction.state)},
                                {"pull_count", instruction.pull_count},
                                {"status", instruction.status},
                                {"message", instruction.message},
                                {"created_vectorworks_uid", instruction.created_vectorworks_uid},
                                {"fields", std::move(fields)}});
    }
    const ShowCounters counters = show.Counters();
    const Json counter_values = {
        {"handshakes", counters.handshakes},       {"disconnects", counters.disconnects},
        {"catalogs", counters.catalogs},           {"observations", counters.observations},
        {"full_observations", counters.full_observations},
        {"delta_observations", counters.delta_observations},
        {"commits", counters.commits},             {"waits", counters.waits},
        {"pulls", counters.pulls},                 {"acks", counters.acks},
        {"rejected", counters.rejected},           {"syncs_completed", counters.syncs_completed},
    };
    return {{"show_id", show_id},
            {"field_mapping", show.field_mapping()},
            {"fixtures", std::move(fixtures)},
            {"instructions", std::move(instructions)},
            {"counters", counter_values}};
}

bool WriteShowStateFile(const std::string& path, const Json& state, std::string& error) {
    // The name depends on `path` alone, so two calls for the same path must not overlap.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The replace handler puts U+FFFD in place of invalid UTF-8; the default, strict, would
        // throw on the first such byte in a field value.
        out << state.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        // Closing flushes what is still buffered and sets the stream's fail state if that fails.
        // The single test after it therefore covers opening, writing and flushing.
        out.close();
        if (!out) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    // Renaming comes only after the stream is closed and tested, so a partly written file never
    // takes the final name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace RGSync::Reference
