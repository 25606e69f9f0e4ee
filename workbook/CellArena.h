#pragma once
// Bump allocation in large blocks for cells, storage blocks and the token
// and text copies of cells: a sheet of many cells costs a handful of heap
// allocations. Memory comes back all at once with Clear.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

class TCellArena {
public:
    // A 32-bit reference to memory of the arena, 0 for none: the number of
    // its block plus one and its offset there in 8-byte units. The cell
    // storage's blocks hold these instead of pointers, at half the size.
    using TRef = uint32_t;

    TCellArena() = default;
    TCellArena(const TCellArena&) = delete;
    TCellArena& operator=(const TCellArena&) = delete;

    // `ref`, when given, receives the reference of the memory (RefOf), or
    // 0 for memory that has none.
    void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t), TRef* ref = nullptr) {
        const size_t start = (used_ + align - 1) & ~(align - 1);
        if (start + bytes > kBlockSize || bytes + align > kBlockSize) return AllocateInNewBlock(bytes, align, ref);
        used_ = start + bytes;
        total_ += bytes;
        if (ref) *ref = start % kRefUnit == 0 ? static_cast<TRef>((blocks_.size() << kOffsetBits) | (start / kRefUnit)) : 0;
        return current_ + start;
    }

    template <class T, class... Args>
    T* New(Args&&... args) {
        return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // New, giving the object's reference as well (no search for it).
    template <class T, class... Args>
    T* NewWithRef(TRef& ref, Args&&... args) {
        return new (Allocate(sizeof(T), alignof(T), &ref)) T(std::forward<Args>(args)...);
    }

    // Zero-filled array of n objects of a trivial type, aligned for a TRef.
    template <class T>
    T* NewArray(size_t n, TRef* ref = nullptr) {
        void* p = Allocate(sizeof(T) * n, alignof(T) > kRefUnit ? alignof(T) : kRefUnit, ref);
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

    // The reference of memory that New or NewArray gave (an alignment of 8
    // or more). Memory from elsewhere has none: std::logic_error.
    TRef RefOf(const void* p) const {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        // Newest first: a cell is stored right after it was made.
        for (size_t i = blocks_.size(); i-- > 0;) {
            const uintptr_t base = reinterpret_cast<uintptr_t>(blocks_[i].get());
            if (address < base || address >= base + kBlockSize) continue;
            if ((address - base) % kRefUnit != 0) break;
            return static_cast<TRef>(((i + 1) << kOffsetBits) | ((address - base) / kRefUnit));
        }
        throw std::logic_error("The cell storage was given memory that is not its own");
    }

    template <class T>
    T* Resolve(TRef ref) const {
        return reinterpret_cast<T*>(blocks_[(ref >> kOffsetBits) - 1].get() +
                                    static_cast<size_t>(ref & kOffsetMask) * kRefUnit);
    }

    void Clear() {
        blocks_.clear();
        ownBlocks_.clear();
        current_ = nullptr;
        used_ = kBlockSize;
        total_ = 0;
    }

    size_t BytesAllocated() const { return total_; }

private:
    static constexpr size_t kBlockSize = 1024 * 1024;
    static constexpr size_t kRefUnit = 8;
    static constexpr unsigned kOffsetBits = 17;  // kBlockSize / kRefUnit offsets
    static constexpr TRef kOffsetMask = (TRef(1) << kOffsetBits) - 1;
    static constexpr size_t kMaxBlocks = (size_t(1) << (32 - kOffsetBits)) - 1;

    void NewBlock() {
        if (blocks_.size() >= kMaxBlocks) throw std::length_error("The cell storage is full");
        blocks_.emplace_back(new uint8_t[kBlockSize]);
        current_ = blocks_.back().get();
        used_ = 0;
    }

    // Allocate when the current block (if any) has no room: a new block, or
    // for an allocation larger than a block one of its own. Out of line, so
    // that Allocate's common case is inlined where cells are made.
    [[gnu::noinline]] void* AllocateInNewBlock(size_t bytes, size_t align, TRef* ref) {
        if (bytes + align > kBlockSize) {
            if (ref) *ref = 0;
            return OwnBlock(bytes, align);
        }
        NewBlock();
        return Allocate(bytes, align, ref);
    }

    // An allocation larger than a block gets one of its own; the shared
    // block goes on being filled.
    void* OwnBlock(size_t bytes, size_t align) {
        ownBlocks_.emplace_back(new uint8_t[bytes + align]);
        total_ += bytes;
        const uintptr_t base = reinterpret_cast<uintptr_t>(ownBlocks_.back().get());
        return ownBlocks_.back().get() + (((base + align - 1) & ~(align - 1)) - base);
    }

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;     // kBlockSize each
    std::vector<std::unique_ptr<uint8_t[]>> ownBlocks_;  // one large allocation each
    uint8_t* current_ = nullptr;  // the block being filled
    size_t used_ = kBlockSize;     // of the current block; full when there is none
    size_t total_ = 0;
};
