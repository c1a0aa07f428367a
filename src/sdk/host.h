#pragma once

// The host as the plug-in sees it: one object that hands out every service.
// The plug-in reaches the running host through CurrentHost() (current_host.h).

#include "sdk/components.h"
#include "sdk/document_service.h"
#include "sdk/interface_service.h"
#include "sdk/layer_service.h"
#include "sdk/object_service.h"
#include "sdk/record_service.h"
#include "sdk/settings_service.h"

namespace VWSdk {

class IHost {
public:
    virtual ~IHost() = default;

    virtual ISettingsService& Settings() = 0;
    virtual IDocumentService& Document() = 0;
    virtual IInterfaceService& Interface() = 0;
    virtual IObjectService& Objects() = 0;
    virtual IRecordService& Records() = 0;
    virtual ILayerService& Layers() = 0;

    // One new reference to the component with that interface identifier, or
    // nullptr when the host offers none. The object answered implements the
    // interface named by `id` (so it may be cast to it statically, also across
    // a module boundary). Prefer AcquireComponent.
    virtual IComponent* QueryComponent(const InterfaceId& id) = 0;
};

// The component of interface T (T::kInterfaceId), held so that it is released
// on every path; empty when the host offers none.
template <class T>
ComponentPtr<T> AcquireComponent(IHost& host) {
    IComponent* raw = host.QueryComponent(T::kInterfaceId);
    if (raw == nullptr) return {};
    return ComponentPtr<T>::Adopt(static_cast<T*>(raw));
}

}  // namespace VWSdk
