/*
 * Carries a visitor's exception past the host's search by storing it and raising it afterwards.
 */
#include "drawing/lighting_device_search.h"

#include <exception>

namespace RGSync {

void ForEachLightingDevice(VWSdk::IObjectService& objects, const VWSdk::ObjectVisitor& visit) {
    std::exception_ptr failure;
    objects.ForEachObjectMatching(VWSdk::kLightingDeviceCriteria, [&](VWSdk::ObjectHandle object) {
        if (failure) return;
        try {
            visit(object);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Rethrowing the stored pointer keeps the exception's type, so callers can still catch
    // HostRefusal specifically.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace RGSync
