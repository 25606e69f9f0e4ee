#pragma once
// Bump allocation in large blocks for cells, storage blocks and the token
// and text copies of cells: a sheet of many cells costs a handful of heap
// allocations. Memory comes back all at once with Clear.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class TCellArena {
public:
    TCellArena() = default;
    TCellArena(const TCellArena&) = delete;
    TCellArena& operator=(const TCellArena&) = delete;

    void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
        size_t start = (used_ + align - 1) & ~(align - 1);
        if (blocks_.empty() || start + bytes > blockSize_) {
            NewBlock(bytes + align);
            start = (used_ + align - 1) & ~(align - 1);
        }
        used_ = start + bytes;
        total_ += bytes;
        return blocks_.back().get() + start;
    }

    template <class T, class... Args>
    T* New(Args&&... args) {
        return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // Zero-filled array of n objects of a trivial type.
    template <class T>
    T* NewArray(size_t n) {
        void* p = Allocate(sizeof(T) * n, alignof(T));
        std::memset(p, 0, sizeof(T) * n);
        return static_cast<T*>(p);
    }

    template <class T>
    T* Copy(const T* data, size_t n) {
        if (n == 0) return nullptr;
        void* p = Allocate(sizeof(T) * n, alignof(T));
        std::memcpy(p, data, sizeof(T) * n);
        return static_cast<T*>(p);
    }

    void Clear() {
        blocks_.clear();
        blockSize_ = 0;
        used_ = 0;
        total_ = 0;
    }

    size_t BytesAllocated() const { return total_; }

private:
    static constexpr size_t kBlockSize = 1024 * 1024;

    void NewBlock(size_t atLeast) {
        size_t size = atLeast > kBlockSize ? atLeast : kBlockSize;
        blocks_.emplace_back(new uint8_t[size]);
        blockSize_ = size;
        used_ = 0;
    }

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t blockSize_ = 0;
    size_t used_ = 0;
    size_t total_ = 0;
};
