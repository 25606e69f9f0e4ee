#pragma once
// Intrusive smart pointer for reference-counted interfaces.

#include <cstddef>
#include <utility>

#include "Unknown.h"

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `p`.
    ComPtr(T* p) : ptr_(p) { if (ptr_) ptr_->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.ptr_) {}
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }

    // Adopts a reference the caller already owns (no AddRef).
    static ComPtr Attach(T* p) {
        ComPtr result;
        result.ptr_ = p;
        return result;
    }
    // Gives up ownership of the reference without releasing it.
    T* Detach() { return std::exchange(ptr_, nullptr); }

    void Reset() {
        if (T* p = std::exchange(ptr_, nullptr)) p->Release();
    }

    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // Queries for interface U; empty when the object does not implement it.
    template <class U>
    ComPtr<U> As() const {
        if (!ptr_) return {};
        void* out = nullptr;
        if (Failed(ptr_->QueryInterface(U::IID, &out)) || !out) return {};
        return ComPtr<U>::Attach(static_cast<U*>(out));
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.ptr_ == b.ptr_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.ptr_ == nullptr; }

private:
    T* ptr_ = nullptr;
};

// Identity test: two interface pointers belong to one object when their
// IUnknown answers are the same pointer.
template <class A, class B>
bool SameObject(A* a, B* b) {
    if (!a || !b) return a == nullptr && b == nullptr;
    void* ua = nullptr;
    void* ub = nullptr;
    a->QueryInterface(IUnknown::IID, &ua);
    b->QueryInterface(IUnknown::IID, &ub);
    const bool same = ua == ub;
    if (ua) static_cast<IUnknown*>(ua)->Release();
    if (ub) static_cast<IUnknown*>(ub)->Release();
    return same;
}
