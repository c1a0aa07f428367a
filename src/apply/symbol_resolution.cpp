/*
 * Chooses a symbol name from the payload, the target or the saved memory, and inspects an object's
 * member tree for what the host has generated. Candidates from each source pass the same usability
 * check before they are returned. The tree searches recurse in private helpers that let host
 * errors through, while the public wrappers turn an error into false, so false can also mean that
 * the host could not answer.
 */
#include "apply/symbol_resolution.h"

#include <algorithm>
#include <cmath>

#include "apply/apply_failure.h"
#include "apply/field_values.h"
#include "apply/symbol_memory.h"

namespace RGSync {
namespace {

bool ContainsSymbolInstance(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object,
                            VWSdk::ObjectHandle definition, int depth) {
    // Depth 0 looks at the object's direct members and depth 12 is still searched; the limit ends
    // the recursion at 13.
    if (!object || !definition || depth > kMaxObjectSearchDepth) return false;
    for (VWSdk::ObjectHandle member = objects.FirstMember(object); member; member = objects.NextObject(member)) {
        if (objects.GetObjectType(member) == VWSdk::ObjectTypes::kSymbolInstance &&
            objects.GetSymbolDefinition(member) == definition) {
            return true;
        }
        if (ContainsSymbolInstance(objects, member, definition, depth + 1)) return true;
    }
    return false;
}

bool HasGeometry(VWSdk::IObjectService& objects, VWSdk::ObjectHandle object, int depth) {
    if (!object || depth > kMaxObjectSearchDepth) return false;
    for (VWSdk::ObjectHandle member = objects.FirstMember(object); member; member = objects.NextObject(member)) {
        const VWSdk::ObjectType type = objects.GetObjectType(member);
        // Loci and text are skipped because they can be present without any symbol geometry having
        // been drawn.
        if (type == VWSdk::ObjectTypes::kLocus || type == VWSdk::ObjectTypes::kText ||
            type == VWSdk::ObjectTypes::kLocus3D) {
            continue;
        }
        // Containers are judged by their members, not by their own bounding cube, so a group
        // holding only text does not count.
        if (type == VWSdk::ObjectTypes::kGroup || type == VWSdk::ObjectTypes::kPluginObject) {
            if (HasGeometry(objects, member, depth + 1)) return true;
            continue;
        }
        const double extent = LargestExtent(objects.GetBoundingCube(member));
        // A zero or non-finite extent proves nothing, so the search moves on to the next member.
        if (std::isfinite(extent) && extent > 0.0) return true;
    }
    return false;
}

}  // namespace

std::string FixtureTypeOf(const FixturePayload& payload) {
    const auto found = payload.canonical_values.find("fixture_type");
    return found != payload.canonical_values.end() ? found->second : std::string{};
}

bool SymbolDefinitionUsable(VWSdk::IHost& host, const std::string& name) {
    if (name.empty()) return false;
    try {
        VWSdk::IObjectService& objects = host.Objects();
        const VWSdk::ObjectHandle definition = objects.FindNamedObject(name);
        // A definition without a first member is treated like a missing one, since an instance of
        // it would show nothing.
        return definition && objects.GetObjectType(definition) == VWSdk::ObjectTypes::kSymbolDefinition &&
               static_cast<bool>(objects.FirstMember(definition));
    } catch (...) {
        return false;
    }
}

std::string CurrentSymbolName(VWSdk::IHost& host, VWSdk::ObjectHandle object) {
    try {
        return TrimSpacesAndTabs(host.Records().ReadParameter(object, kSymbolNameParameter));
    } catch (...) {
        return {};
    }
}

std::string ResolveFixtureSymbol(ApplySession& session, const FixturePayload& payload, VWSdk::ObjectHandle target) {
    VWSdk::IHost& host = session.Host();
    if (!payload.symbol_name.empty()) {
        if (SymbolDefinitionUsable(host, payload.symbol_name)) return payload.symbol_name;
        // An explicit choice never falls back to the target's or the remembered symbol;
        // substituting one would hide that the requested symbol is absent.
        throw ApplyFailure(kSymbolMissingMessage);
    }
    if (target) {
        std::string current = CurrentSymbolName(host, target);
        // An unreadable parameter arrives here as empty text, which fails the check and lets the
        // search go on to the memory.
        if (SymbolDefinitionUsable(host, current)) return current;
    }
    if (const SymbolMemory* memory = session.Memory()) {
        std::optional<std::string> remembered;
        try {
            remembered = ReadRememberedSymbol(*memory, FixtureTypeOf(payload));
        } catch (...) {
            // An unreadable memory is an empty one: the fixture keeps or gets
            // no explicit symbol.
        }
        if (remembered && SymbolDefinitionUsable(host, *remembered)) return *remembered;
    }
    // Empty text means no symbol was determined; it is not an error.
    return {};
}

bool ObjectContainsSymbolInstance(VWSdk::IHost& host, VWSdk::ObjectHandle object, VWSdk::ObjectHandle definition,
                                  int depth) {
    try {
        return ContainsSymbolInstance(host.Objects(), object, definition, depth);
    } catch (...) {
        return false;
    }
}

bool HasGeneratedGeometry(VWSdk::IHost& host, VWSdk::ObjectHandle object, int depth) {
    try {
        return HasGeometry(host.Objects(), object, depth);
    } catch (...) {
        return false;
    }
}

double LargestExtent(const VWSdk::BoundingCube& cube) {
    // A cube from (0, 0, 0) to (2, 5, 0) gives 5, so flat geometry still has a positive extent.
    return std::max({cube.max.x - cube.min.x, cube.max.y - cube.min.y, cube.max.z - cube.min.z});
}

}  // namespace RGSync
