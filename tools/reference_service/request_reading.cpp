/*
 * Turns parsed JSON bodies into the plain request records that the show works on. The small member
 * readers check presence and type and fall back to an empty value, and the three request readers
 * are built from them. Nothing here reports a malformed member, so code further on has to treat an
 * empty string as "not given". The functions share no state and can be called in any order.
 */
#include "reference_service/request_reading.h"

namespace RGSync::Reference {

namespace {

using Json = nlohmann::json;

// Members are walked through the containers the parser built; the value
// iterators' null checks trip the optimiser's null-dereference warning.
const Json::array_t* ArrayMember(const Json& body, const char* name) {
    // On a value that is not an object, find gives end(), so such a body reads as one without the
    // member. For a member of another type get_ptr gives null, which callers treat as missing.
    const auto found = body.find(name);
    return found != body.end() ? found->get_ptr<const Json::array_t*>() : nullptr;
}

// The returned pointer refers into the body, so it is good only while that body lives unchanged.
const Json::object_t* ObjectMember(const Json& body, const char* name) {
    const auto found = body.find(name);
    return found != body.end() ? found->get_ptr<const Json::object_t*>() : nullptr;
}

}  // namespace

std::string TextMember(const nlohmann::json& body, const char* name) {
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int64_t IntegerMember(const nlohmann::json& body, const char* name, int64_t fallback) {
    const auto found = body.find(name);
    // The test is for integers of either sign; a number written as 2.0 is a float and gives the
    // fallback, not 2.
    return found != body.end() && found->is_number_integer() ? found->get<int64_t>() : fallback;
}

std::vector<std::string> TextArrayMember(const nlohmann::json& body, const char* name) {
    std::vector<std::string> texts;
    if (const Json::array_t* array = ArrayMember(body, name)) {
        texts.reserve(array->size());
        for (const Json& element : *array) {
            // Elements of other types are dropped, so the result can be shorter than the array and
            // its positions need not match: ["a", 5, "b"] reads as "a", "b".
            if (element.is_string()) {
                texts.push_back(element.get<std::string>());
            }
        }
    }
    return texts;
}

FieldValues TextMapMember(const nlohmann::json& body, const char* name) {
    FieldValues values;
    if (const Json::object_t* object = ObjectMember(body, name)) {
        for (const auto& [key, value] : *object) {
            if (value.is_string()) {
                values[key] = value.get<std::string>();
            }
        }
    }
    return values;
}

HandshakeRequest ReadHandshakeRequest(const nlohmann::json& body) {
    HandshakeRequest request;
    request.client_id = TextMember(body, "client_id");
    request.document_id = TextMember(body, "document_id");
    request.document_identity = TextMember(body, "document_identity");
    request.vw_version = TextMember(body, "vw_version");
    request.plugin_version = TextMember(body, "plugin_version");
    // A missing version reads as 0, the same as one sent as 0.
    request.sync_protocol_version = IntegerMember(body, "sync_protocol_version", 0);
    return request;
}

ObservationRequest ReadObservationRequest(const nlohmann::json& body) {
    ObservationRequest request;
    request.document_id = TextMember(body, "document_id");
    request.sync_run_id = TextMember(body, "sync_run_id");
    request.trigger = TextMember(body, "trigger");
    request.observation_type = TextMember(body, "observation_type");
    request.snapshot_hash = TextMember(body, "snapshot_hash");
    if (const Json::array_t* objects = ArrayMember(body, "objects")) {
        request.objects.reserve(objects->size());
        for (const Json& element : *objects) {
            // An element that is not an object is skipped without failing the rest. An object
            // without a UUID is still kept here; Observe passes over it later.
            if (!element.is_object()) {
                continue;
            }
            ObservedObject object;
            object.vectorworks_uid = TextMember(element, "vectorworks_uid");
            object.rigbinder_fixture_id = TextMember(element, "rigbinder_fixture_id");
            object.field_hash = TextMember(element, "field_hash");
            object.fields = TextMapMember(element, "fields");
            request.objects.push_back(std::move(object));
        }
    }
    request.present_uids = TextArrayMember(body, "present_uids");
    request.locally_changed_uids = TextArrayMember(body, "locally_changed_uids");
    return request;
}

std::vector<AckEntry> ReadAckEntries(const nlohmann::json& body) {
    std::vector<AckEntry> entries;
    const Json::array_t* acks = ArrayMember(body, "acks");
    // A missing list and an empty one give the same result: no entries, and so no outcomes.
    if (acks == nullptr) {
        return entries;
    }
    for (const Json& element : *acks) {
        if (!element.is_object()) {
            continue;
        }
        AckEntry entry;
        entry.acknowledgement_id = TextMember(element, "acknowledgement_id");
        entry.instruction_id = TextMember(element, "instruction_id");
        entry.vectorworks_uid = TextMember(element, "vectorworks_uid");
        entry.created_vectorworks_uid = TextMember(element, "created_vectorworks_uid");
        entry.status = TextMember(element, "status");
        entry.message = TextMember(element, "message");
        // An acknowledgement without a field list is still valid and keeps its own status; it just
        // has no field results to apply.
        if (const Json::array_t* fields = ArrayMember(element, "fields")) {
            for (const Json& field : *fields) {
                if (!field.is_object()) {
                    continue;
                }
                FieldAck ack;
                ack.vw_field = TextMember(field, "vw_field");
                ack.status = TextMember(field, "status");
                ack.value = TextMember(field, "value");
                // The optional stays unset unless a string was sent, because an observed empty
                // string has a meaning of its own: ApplyAcknowledgedFields stores it, but falls
                // back to the acknowledged value when nothing was observed.
                if (const auto observed = field.find("observed_value"); observed != field.end() && observed->is_string()) {
                    ack.observed_value = observed->get<std::string>();
                }
                ack.message = TextMember(field, "message");
                entry.fields.push_back(std::move(ack));
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace RGSync::Reference
