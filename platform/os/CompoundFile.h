#pragma once
// Reader of compound files (the structured-storage container of BIFF5 and
// BIFF8 workbooks): tests a file, lists the root's elements and reads one
// stream of the root.
//
// The file is mapped into memory (or given as bytes), so every allocation is
// bounded by the file's size; sector chains are checked for loops and for sectors outside
// the file, and a damaged file raises ECompoundFileError.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ECompoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TStorageElementType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

struct TStorageElement {
    std::u16string Name;
    TStorageElementType Type = TStorageElementType::Empty;
    uint64_t Size = 0;
    uint32_t StartSector = 0;
};

// A read-only mapping of a whole file.
class TFileMapping {
public:
    TFileMapping() = default;
    ~TFileMapping() { Reset(); }
    TFileMapping(const TFileMapping&) = delete;
    TFileMapping& operator=(const TFileMapping&) = delete;
    // Raises ECompoundFileError when the file cannot be opened or mapped.
    void Map(const std::string& path);
    void Reset();
    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

class TCompoundFile {
public:
    // True when the file starts with the compound-file signature.
    static bool IsCompoundFile(const std::string& path);
    static bool IsCompoundData(const uint8_t* data, size_t size);

    // Reads and checks the file's header, allocation tables and directory.
    void Open(const std::string& path);
    void OpenData(std::vector<uint8_t> data);

    // The root storage's direct elements, in directory order.
    const std::vector<TStorageElement>& RootElements() const { return rootElements_; }
    const TStorageElement* FindRootElement(std::u16string_view name) const;

    // The whole content of a stream of the root; its length is the
    // element's size. A sector chain that ends before that size is damage
    // (ECompoundFileError naming the stream).
    std::vector<uint8_t> ReadStream(const TStorageElement& element) const;
    // The same content in place, when the stream lies in consecutive whole
    // sectors of the file: no copy is made, and the bytes stay valid while
    // this file is open. Null (and size 0) when it does not lie so (a mini
    // stream, a scattered chain or a stream that runs into the file's
    // short last sector); the same damage raises as for ReadStream.
    const uint8_t* StreamInPlace(const TStorageElement& element, uint64_t& size) const;

    uint32_t SectorSize() const { return sectorSize_; }

private:
    void ParseHeader();
    void ReadFat();
    void ReadMiniFat();
    void ReadDirectory();
    std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table,
                                const char* what) const;
    void AppendSector(std::vector<uint8_t>& out, uint32_t sector) const;
    std::vector<uint8_t> ReadChain(uint32_t start, uint64_t size, const std::string& what) const;
    std::vector<uint8_t> ReadMiniChain(uint32_t start, uint64_t size, const std::string& what) const;
    static std::string StreamName(const std::u16string& name);
    void CollectChildren(uint32_t node, std::vector<bool>& seen);
    void CheckChainsDisjoint() const;

    void Parse();

    std::vector<uint8_t> owned_;
    TFileMapping mapping_;
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint32_t sectorSize_ = 512;
    uint32_t miniSectorSize_ = 64;
    uint32_t miniCutoff_ = 4096;
    uint16_t majorVersion_ = 3;
    uint32_t sectorCount_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> directory_;
    uint32_t directoryCount_ = 0;
    std::vector<uint8_t> miniStream_;
    std::vector<TStorageElement> rootElements_;
};
