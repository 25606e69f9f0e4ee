#pragma once
// Reusable implementation of the base interface for classes that implement
// one or more reference-counted interfaces.
//
//   class TMyCommand final : public ComObject<IImportExecutor> { ... };
//   ComPtr<IImportExecutor> cmd = MakeCom<TMyCommand>(args...);
//
// The object starts with no reference; MakeCom hands out the first one. The
// base interface always answers with the same pointer (the first listed
// interface's IUnknown), each implemented interface and its ancestors with
// the object's sub-object for that interface. The last Release deletes the
// object.

#include <atomic>
#include <concepts>
#include <type_traits>

#include "ComPtr.h"
#include "Unknown.h"

namespace com_detail {

template <class I>
bool FindInChain(const GUID& iid) {
    if (iid == I::IID) return true;
    if constexpr (std::is_same_v<I, IUnknown>) {
        return false;
    } else {
        return FindInChain<typename I::Parent>(iid);
    }
}

}  // namespace com_detail

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::IID) {
            *object = Identity();
        } else if (!(TryInterface<First>(iid, object) || (TryInterface<Rest>(iid, object) || ...))) {
            if (!QueryExtraInterface(iid, object)) return E_NOINTERFACE;
        }
        static_cast<IUnknown*>(Identity())->AddRef();
        return S_OK;
    }

    std::uint32_t AddRef() override { return ++refCount_; }

    std::uint32_t Release() override {
        const std::uint32_t left = --refCount_;
        if (left == 0) delete this;
        return left;
    }

    // The base interface of the object, the one that identifies it.
    IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

    std::uint32_t RefCount() const { return refCount_; }

protected:
    virtual ~ComObject() = default;

    // Hook for interfaces answered by a different sub-object (aggregates).
    // Must store the pointer without adding a reference; the caller adds it.
    virtual bool QueryExtraInterface(const GUID&, void**) { return false; }

private:
    template <class I>
    bool TryInterface(const GUID& iid, void** object) {
        if (!com_detail::FindInChain<I>(iid)) return false;
        *object = FindInterface<I>(iid);
        return true;
    }

    // The pointer of interface `iid` inside the chain of I, taken from I's
    // sub-object so that it matches the vtable layout of the queried type.
    template <class I>
    void* FindInterface(const GUID& iid) {
        I* self = static_cast<I*>(this);
        return FindInChainPointer<I>(self, iid);
    }

    template <class I>
    static void* FindInChainPointer(I* p, const GUID& iid) {
        if (iid == I::IID) return static_cast<void*>(p);
        if constexpr (std::is_same_v<I, IUnknown>) {
            return nullptr;
        } else {
            return FindInChainPointer<typename I::Parent>(static_cast<typename I::Parent*>(p), iid);
        }
    }

    std::atomic<std::uint32_t> refCount_{0};
};

// Creates a reference-counted object and hands out its first reference as
// interface I (by default the object type itself).
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}
