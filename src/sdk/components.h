#pragma once

// Host components obtained by interface identifier (IHost::QueryComponent).
// Every component is reference counted: a query hands out one reference that
// the caller must release on every path. ComponentPtr does that; plug-in code
// holds components only through it (see AcquireComponent in host.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/host_types.h"

namespace VWSdk {

// The identifier of a component interface, as upper-case hex text with dashes.
struct InterfaceId {
    std::string_view text;
    friend constexpr bool operator==(const InterfaceId&, const InterfaceId&) = default;
};

class IComponent {
public:
    // Both return the new reference count.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() noexcept = 0;

protected:
    virtual ~IComponent() = default;
};

// Owns one reference to a component and releases it when it goes away.
template <class T>
class ComponentPtr {
public:
    ComponentPtr() = default;

    // Takes over a reference that the caller already holds (a query result).
    static ComponentPtr Adopt(T* component) {
        ComponentPtr holder;
        holder.component_ = component;
        return holder;
    }

    ComponentPtr(const ComponentPtr& other) : component_(other.component_) {
        if (component_ != nullptr) component_->AddRef();
    }
    ComponentPtr(ComponentPtr&& other) noexcept : component_(std::exchange(other.component_, nullptr)) {}
    ComponentPtr& operator=(ComponentPtr other) noexcept {
        std::swap(component_, other.component_);
        return *this;
    }
    ~ComponentPtr() { Reset(); }

    void Reset() noexcept {
        if (component_ != nullptr) std::exchange(component_, nullptr)->Release();
    }

    T* Get() const { return component_; }
    T* operator->() const { return component_; }
    T& operator*() const { return *component_; }
    explicit operator bool() const { return component_ != nullptr; }

private:
    T* component_ = nullptr;
};

// The two selector arguments of the Lighting Device data field read and write.
// The plug-in always addresses the device as a whole: 0 and -2.
inline constexpr int32_t kDeviceFieldCell = 0;
inline constexpr int32_t kDeviceFieldMode = -2;

// The fields of a Lighting Device as the host's Lighting Device data component
// sees them. Attach it to one object first: every other call on a component
// that is not attached raises HostError, and so do reads and writes of a name
// the device lacks. Writes are pending (and read back as written) until
// Commit hands them to the object; releasing the component drops them.
class ILightingDeviceData : public IComponent {
public:
    static constexpr InterfaceId kInterfaceId{"A96E6859-6E6B-4863-87D8-226652B01CA5"};

    // True when the component now serves the object (a Lighting Device that
    // carries Lighting Device data).
    virtual bool Attach(ObjectHandle object) = 0;
    virtual size_t GetFieldCount() = 0;
    virtual std::string GetFieldName(size_t index) = 0;
    virtual std::string GetFieldValue(const std::string& name, int32_t cell, int32_t mode) = 0;
    virtual void SetFieldValue(const std::string& name, const std::string& value, int32_t cell, int32_t mode) = 0;
    // Hands the pending writes to the object; false when the host refused them
    // (the pending writes are then dropped).
    virtual bool Commit() = 0;
};

// A file location. IDocumentService::FillActiveDocumentFile fills it.
class IFileIdentifier : public IComponent {
public:
    static constexpr InterfaceId kInterfaceId{"B4B088B1-3793-11DB-9C35-00508D5E9851"};

    virtual std::string GetPathText() = 0;
    virtual void SetPathText(const std::string& path) = 0;
};

// The application's message area (the message bar).
class IMessageArea : public IComponent {
public:
    static constexpr InterfaceId kInterfaceId{"46A01702-34B4-41B5-B434-AC92D807731E"};

    virtual void SetMessage(const std::string& text) = 0;
};

// Tells the host that the plug-in changed an object, so that the host's own
// listeners (worksheets, reports, undo) see it.
class IObjectChangeNotifier : public IComponent {
public:
    static constexpr InterfaceId kInterfaceId{"94FEF6A6-8F6E-4E84-88AD-F256FD537980"};

    virtual void NotifyObjectChanged(ObjectHandle object) = 0;
};

}  // namespace VWSdk
