#pragma once

// The reference-counted base of every object that crosses the module
// protocol (extensions, event sinks), and VCOMImmediateImpl, the reference
// counting that the extension bases share.
//
// Counting rules (all on the host's main thread):
// - A new object starts with one reference, owned by whoever created it.
// - AddRef and Release return the new count; the Release that reaches zero
//   runs FinalRelease and deletes the object.
// - An extension object made by the module entry (action -4) is given back
//   with action -5, which destroys it whatever its count: the host balances
//   its own AddRef calls with Release and never releases the creation
//   reference itself.

#include <cstdint>
#include <utility>

namespace VWSdk {

// Slots: 1 deleting destructor, 2 AddRef, 3 Release. The destructor is not
// public: only the object's creator deletes it, through its own class.
class IVWUnknown {
protected:
    virtual ~IVWUnknown() = default;

public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

// Implements the reference count of `Interface` (an IVWUnknown) and holds an
// optional parent: a reference to the parent is taken at construction and
// given back by the final-release step (or by the destructor when the object
// is destroyed without reaching zero). FinalRelease overrides a slot of that
// name in the interface, or becomes the next slot after the interface's own.
template <class Interface>
class VCOMImmediateImpl : public Interface {
public:
    explicit VCOMImmediateImpl(IVWUnknown* parent = nullptr) : parent_(parent) {
        if (parent_ != nullptr) parent_->AddRef();
    }
    VCOMImmediateImpl(const VCOMImmediateImpl&) = delete;
    VCOMImmediateImpl& operator=(const VCOMImmediateImpl&) = delete;

    uint32_t AddRef() override { return ++ref_count_; }

    uint32_t Release() override {
        if (ref_count_ == 0) return 0;  // an unbalanced Release: nothing left to give back
        const uint32_t remaining = --ref_count_;
        if (remaining == 0) {
            FinalRelease();
            delete this;
        }
        return remaining;
    }

    // The final-release step: gives back the parent.
    virtual void FinalRelease() { ReleaseParent(); }

    uint32_t ReferenceCount() const { return ref_count_; }
    IVWUnknown* Parent() const { return parent_; }

protected:
    ~VCOMImmediateImpl() override { ReleaseParent(); }

private:
    void ReleaseParent() noexcept {
        if (parent_ != nullptr) std::exchange(parent_, nullptr)->Release();
    }

    uint32_t ref_count_ = 1;
    IVWUnknown* parent_;
};

}  // namespace VWSdk
