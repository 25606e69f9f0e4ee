/*
 * Reads compound files: bytes come from a mapping or an owned buffer, and both entry points lead
 * to one parse over the same base pointer and size. The parse takes sector sizes from the header,
 * then builds the allocation table, the directory with the mini stream, and the mini allocation
 * table, in an order where later steps lean on earlier ones. Stream reads afterwards follow sector
 * chains through those tables and choose between ordinary and mini sectors by the stream's size.
 * Damage found on the way is thrown as ECompoundFileError.
 */
#include "CompoundFile.h"

#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector, but it marks an absent link between directory entries, not a sector.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;
// The list starts at offset 0x4C, so 109 entries of 4 bytes end exactly at byte 512, the header's
// end.
constexpr size_t kHeaderDifatCount = 109;

// Values are assembled byte by byte as little-endian, so neither the host's byte order nor the
// alignment of the pointer matters.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

[[noreturn]] void Damaged(const std::string& what) {
    throw ECompoundFileError("The compound file is damaged: " + what);
}

// `size` rounded up to whole units of `unit` bytes.
uint64_t WholeUnits(uint64_t size, uint64_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

bool TCompoundFile::IsCompoundData(const uint8_t* data, size_t size) {
    return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

bool TCompoundFile::IsCompoundFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[8] = {};
    // A file that cannot be opened or has fewer than 8 bytes fails this read and counts as no
    // compound file; nothing is thrown.
    if (!in.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
    return IsCompoundData(head, sizeof(head));
}

void TFileMapping::Map(const std::string& path) {
    Reset();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ECompoundFileError("Cannot open file \"" + path + "\"");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        throw ECompoundFileError("Cannot read file \"" + path + "\"");
    }
    size_t size = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file stays unmapped with null data and size 0;
    // ParseHeader then rejects it by its size.
    if (size > 0) {
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            ::close(fd);
            throw ECompoundFileError("Cannot read file \"" + path + "\"");
        }
        data_ = data;
        size_ = size;
    }
    ::close(fd);
}

// Clearing both fields makes a repeated call harmless, which matters because Map and the
// destructor both call it.
void TFileMapping::Reset() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void TCompoundFile::Open(const std::string& path) {
    owned_.clear();
    mapping_.Map(path);
    base_ = mapping_.Data();
    size_ = mapping_.Size();
    Parse();
}

void TCompoundFile::OpenData(std::vector<uint8_t> data) {
    mapping_.Reset();
    owned_ = std::move(data);
    // Taken after the move, since the pointer must refer to the buffer this object now owns.
    base_ = owned_.data();
    size_ = owned_.size();
    Parse();
}

// The tables are emptied first because one object can be opened repeatedly and rootElements_ is
// filled by appending. Chain needs the allocation table, so ReadFat precedes the directory and the
// mini table; the overlap check comes last because it uses both the table and the directory.
void TCompoundFile::Parse() {
    fat_.clear();
    miniFat_.clear();
    directory_.clear();
    miniStream_.clear();
    rootElements_.clear();
    ParseHeader();
    ReadFat();
    ReadDirectory();
    ReadMiniFat();
    CheckChainsDisjoint();
}

// Every sector belongs to at most one chain: a file whose streams share
// sectors has a damaged allocation table or directory, and what a stream
// holds there cannot be told.
void TCompoundFile::CheckChainsDisjoint() const {
    // One counter per table entry. Chain already rejects a sector repeated within one chain, so a
    // second claim here must come from another chain.
    std::vector<uint8_t> used(fat_.size(), 0);
    auto claim = [&](uint32_t start) {
        if (start == kEndOfChain || start == kFreeSector) return;
        for (uint32_t s : Chain(start, fat_, "stream"))
            if (used[s]++) Damaged("two streams share sector " + std::to_string(s));
    };
    // The directory and the mini allocation table occupy ordinary sectors too, so their chains are
    // claimed before those of the streams.
    claim(Get32(base_ + 0x30));
    claim(Get32(base_ + 0x3C));
    // Walks the raw entries instead of rootElements_, so streams inside nested storages are
    // covered as well. Streams below the cutoff are left out: their start sector indexes the mini
    // table, not this one.
    for (uint32_t i = 0; i < directoryCount_; ++i) {
        const uint8_t* e = directory_.data() + static_cast<size_t>(i) * kDirEntrySize;
        uint8_t type = e[66];
        uint64_t size = Get64(e + 120);
        // In version 3 files only the low 32 bits of the size count; the upper half is masked off
        // wherever a size is read.
        if (majorVersion_ == 3) size &= 0xFFFFFFFFu;
        if (type == static_cast<uint8_t>(TStorageElementType::Root) ||
            (type == static_cast<uint8_t>(TStorageElementType::Stream) && size >= miniCutoff_ && size > 0))
            claim(Get32(e + 116));
    }
}

void TCompoundFile::ParseHeader() {
    // The size test comes first: it makes every fixed header offset read below lie within the
    // data.
    if (size_ < kHeaderSize || !IsCompoundData(base_, size_))
        throw ECompoundFileError("The file is not a compound file");
    const uint8_t* h = base_;
    majorVersion_ = Get16(h + 0x1A);
    uint16_t sectorShift = Get16(h + 0x1E);
    uint16_t miniShift = Get16(h + 0x20);
    if (sectorShift != 9 && sectorShift != 12) Damaged("unsupported sector size");
    if (miniShift != 6) Damaged("unsupported mini sector size");
    sectorSize_ = 1u << sectorShift;
    miniSectorSize_ = 1u << miniShift;
    miniCutoff_ = Get32(h + 0x38);
    // Sectors that start inside the file; the last one may be short.
    size_t body = size_ > sectorSize_ ? size_ - sectorSize_ : 0;
    // Rounds up so that a short last sector counts. With 2000 bytes and 512-byte sectors the body
    // is 1488 bytes, giving 3 sectors, the last holding 464 bytes.
    sectorCount_ = static_cast<uint32_t>((body + sectorSize_ - 1) / sectorSize_);
}

void TCompoundFile::AppendSector(std::vector<uint8_t>& out, uint32_t sector) const {
    if (sector >= sectorCount_) Damaged("a sector lies outside the file");
    // Sector 0 follows the header, which takes up one whole sector, hence the +1: with 512-byte
    // sectors, sector 2 starts at 1536. The range check above keeps the offset below size_, so the
    // subtraction that follows cannot wrap.
    size_t offset = (static_cast<size_t>(sector) + 1) * sectorSize_;
    size_t available = std::min<size_t>(sectorSize_, size_ - offset);
    out.insert(out.end(), base_ + offset, base_ + offset + available);
    out.resize(out.size() + (sectorSize_ - available), 0);  // short last sector
}

void TCompoundFile::ReadFat() {
    const uint8_t* h = base_;
    uint32_t fatSectorCount = Get32(h + 0x2C);
    // Checked before the reserve, so a damaged count cannot ask for more memory than the file's
    // size justifies.
    if (fatSectorCount > sectorCount_) Damaged("too many allocation-table sectors");
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount);
    for (size_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatSectorCount; ++i) {
        uint32_t s = Get32(h + 0x4C + 4 * i);
        if (s == kFreeSector || s == kEndOfChain) break;
        fatSectors.push_back(s);
    }
    // The DIFAT chain lists the further allocation-table sectors.
    uint32_t difat = Get32(h + 0x44);
    uint32_t difatCount = Get32(h + 0x48);
    std::vector<bool> seen(sectorCount_, false);
    // The last 4 bytes of a DIFAT sector link to the next one, so a 512-byte sector lists 127
    // table sectors, not 128.
    uint32_t perSector = sectorSize_ / 4 - 1;
    for (uint32_t n = 0; fatSectors.size() < fatSectorCount && difat != kEndOfChain &&
                         difat != kFreeSector;
         ++n) {
        if (n >= difatCount && n >= sectorCount_) Damaged("the DIFAT chain is too long");
        if (difat >= sectorCount_) Damaged("a DIFAT sector lies outside the file");
        if (seen[difat]) Damaged("the DIFAT chain loops");
        seen[difat] = true;
        std::vector<uint8_t> sector;
        AppendSector(sector, difat);
        for (uint32_t i = 0; i < perSector && fatSectors.size() < fatSectorCount; ++i) {
            uint32_t s = Get32(sector.data() + 4 * i);
            // An unused slot is skipped here, whereas in the header's list it ends the list.
            if (s == kFreeSector || s == kEndOfChain) continue;
            fatSectors.push_back(s);
        }
        difat = Get32(sector.data() + 4 * perSector);
    }
    if (fatSectors.empty()) Damaged("the allocation table is missing");
    std::vector<uint8_t> bytes;
    bytes.reserve(fatSectors.size() * sectorSize_);
    for (uint32_t s : fatSectors) AppendSector(bytes, s);
    // Entry i holds the sector that follows sector i. The table may have more entries than the
    // file has sectors, so an index valid here still needs AppendSector's check against the file.
    fat_.resize(bytes.size() / 4);
    for (size_t i = 0; i < fat_.size(); ++i) fat_[i] = Get32(bytes.data() + 4 * i);
}

std::vector<uint32_t> TCompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& table,
                                           const char* what) const {
    std::vector<uint32_t> chain;
    std::vector<bool> seen(table.size(), false);
    uint32_t s = start;
    // Only kEndOfChain ends a chain; a free-sector mark is beyond the table and raises. With
    // table[5] = 6 and table[6] = kEndOfChain, a start of 5 gives {5, 6}. The seen flags bound the
    // walk by the table's length.
    while (s != kEndOfChain) {
        if (s >= table.size()) Damaged(std::string("the chain of the ") + what + " leaves the file");
        if (seen[s]) Damaged(std::string("the chain of the ") + what + " loops");
        seen[s] = true;
        chain.push_back(s);
        s = table[s];
    }
    return chain;
}

// The name of a stream for messages (its ASCII letters; "?" for others).
std::string TCompoundFile::StreamName(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

std::vector<uint8_t> TCompoundFile::ReadChain(uint32_t start, uint64_t size, const std::string& what) const {
    std::vector<uint8_t> out;
    // An empty stream returns before its start sector is looked at, so that field may hold
    // anything.
    if (size == 0) return out;
    // A chain shorter than the declared size is a cut stream: read short, it
    // would hand out part of a workbook as if it were all of it.
    std::vector<uint32_t> chain = start == kEndOfChain ? std::vector<uint32_t>() : Chain(start, fat_, "stream");
    uint64_t capacity = static_cast<uint64_t>(chain.size()) * sectorSize_;
    // Must precede the reserve: it limits the declared size to what the chain can hold, which also
    // keeps the rounding in WholeUnits from overflowing.
    if (capacity < size)
        Damaged(what + " ends after " + std::to_string(capacity) + " of its " + std::to_string(size) + " bytes");
    uint64_t wanted = size;
    // Whole sectors are appended, so room for the last one's tail too: the
    // buffer is then filled without growing (and copying) it once more.
    out.reserve(static_cast<size_t>(WholeUnits(wanted, sectorSize_)));
    for (uint32_t s : chain) {
        if (out.size() >= wanted) break;
        AppendSector(out, s);
    }
    // Cuts the padding of the last sector: 1000 bytes in 512-byte sectors are gathered as 1024 and
    // trimmed. Chain sectors beyond the wanted size were never read.
    out.resize(static_cast<size_t>(wanted));
    return out;
}

std::vector<uint8_t> TCompoundFile::ReadMiniChain(uint32_t start, uint64_t size, const std::string& what) const {
    std::vector<uint8_t> out;
    if (size == 0) return out;
    std::vector<uint32_t> chain = start == kEndOfChain ? std::vector<uint32_t>() : Chain(start, miniFat_, "mini stream");
    uint64_t capacity = static_cast<uint64_t>(chain.size()) * miniSectorSize_;
    if (capacity < size)
        Damaged(what + " ends after " + std::to_string(capacity) + " of its " + std::to_string(size) + " bytes");
    uint64_t wanted = size;
    out.reserve(static_cast<size_t>(WholeUnits(wanted, miniSectorSize_)));
    for (uint32_t s : chain) {
        if (out.size() >= wanted) break;
        // No +1 here, as the mini stream has no header: mini sector 3 covers bytes 192 to 255.
        size_t offset = static_cast<size_t>(s) * miniSectorSize_;
        if (offset + miniSectorSize_ > miniStream_.size())
            Damaged("a mini sector lies outside the mini stream");
        out.insert(out.end(), miniStream_.begin() + offset,
                   miniStream_.begin() + offset + miniSectorSize_);
    }
    out.resize(static_cast<size_t>(wanted));
    return out;
}

void TCompoundFile::ReadDirectory() {
    uint32_t first = Get32(base_ + 0x30);
    std::vector<uint32_t> chain = Chain(first, fat_, "directory");
    directory_.reserve(chain.size() * sectorSize_);
    for (uint32_t s : chain) AppendSector(directory_, s);
    directoryCount_ = static_cast<uint32_t>(directory_.size() / kDirEntrySize);
    if (directoryCount_ == 0 || directory_[66] != static_cast<uint8_t>(TStorageElementType::Root))
        Damaged("the directory has no root entry");
    const uint8_t* root = directory_.data();
    uint64_t rootSize = Get64(root + 120);
    if (majorVersion_ == 3) rootSize &= 0xFFFFFFFFu;
    // The root entry's start and size describe the mini stream, which itself lies in ordinary
    // sectors. It is loaded whole so that mini chains can be cut from it later.
    miniStream_ = ReadChain(Get32(root + 116), rootSize, "the mini stream");
    std::vector<bool> seen(directoryCount_, false);
    // Marking the root as visited makes a link back to it raise as a loop.
    seen[0] = true;
    CollectChildren(Get32(root + 76), seen);
}

// In-order walk of the root's child tree (left, entry, right), with an
// explicit stack: a directory of many entries must not exhaust the call stack.
void TCompoundFile::CollectChildren(uint32_t node, std::vector<bool>& seen) {
    std::vector<uint32_t> pending;
    // Pushes an entry and its chain of left links (offset 68). If entry 2 has left 1 and right 3,
    // the stack gets 2, 1; popping emits 1, then 2, whose right link (offset 72) brings in 3. A
    // storage's own child link is not followed, so only direct elements are listed.
    auto descend = [&](uint32_t n) {
        while (n != kNoStream) {
            if (n >= directoryCount_) Damaged("a directory entry points outside the directory");
            if (seen[n]) Damaged("the directory loops");
            seen[n] = true;
            pending.push_back(n);
            n = Get32(directory_.data() + static_cast<size_t>(n) * kDirEntrySize + 68);
        }
    };
    descend(node);
    while (!pending.empty()) {
        uint32_t current = pending.back();
        pending.pop_back();
        const uint8_t* e = directory_.data() + static_cast<size_t>(current) * kDirEntrySize;
        TStorageElement element;
        uint16_t nameBytes = Get16(e + 64);
        // The name field is the 64 bytes before this length, so a larger value would read into the
        // entry's other fields.
        if (nameBytes > 64 || nameBytes % 2 != 0) Damaged("a directory entry has a bad name length");
        for (size_t i = 0; i + 1 < nameBytes; i += 2) {
            char16_t c = static_cast<char16_t>(Get16(e + i));
            if (c == 0) break;
            element.Name += c;
        }
        element.Type = static_cast<TStorageElementType>(e[66]);
        if (element.Type != TStorageElementType::Storage && element.Type != TStorageElementType::Stream)
            Damaged("a directory entry has a bad type");
        element.StartSector = Get32(e + 116);
        element.Size = Get64(e + 120);
        if (majorVersion_ == 3) element.Size &= 0xFFFFFFFFu;
        rootElements_.push_back(std::move(element));
        descend(Get32(e + 72));
    }
}

void TCompoundFile::ReadMiniFat() {
    uint32_t first = Get32(base_ + 0x3C);
    if (first == kEndOfChain || first == kFreeSector) return;
    std::vector<uint8_t> bytes;
    for (uint32_t s : Chain(first, fat_, "mini allocation table")) AppendSector(bytes, s);
    miniFat_.resize(bytes.size() / 4);
    for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = Get32(bytes.data() + 4 * i);
}

// Compares exactly, case included, and returns the first match of any type. The pointer goes into
// rootElements_ and is invalid once the object is opened again.
const TStorageElement* TCompoundFile::FindRootElement(std::u16string_view name) const {
    for (const auto& element : rootElements_)
        if (element.Name == name) return &element;
    return nullptr;
}

const uint8_t* TCompoundFile::StreamInPlace(const TStorageElement& element, uint64_t& size) const {
    size = 0;
    if (element.Type != TStorageElementType::Stream)
        throw ECompoundFileError("The element is not a stream");
    if (element.Size < miniCutoff_ || element.Size == 0) return nullptr;
    const std::string what = "the stream \"" + StreamName(element.Name) + "\"";
    std::vector<uint32_t> chain =
        element.StartSector == kEndOfChain ? std::vector<uint32_t>() : Chain(element.StartSector, fat_, "stream");
    const uint64_t capacity = static_cast<uint64_t>(chain.size()) * sectorSize_;
    if (capacity < element.Size)
        Damaged(what + " ends after " + std::to_string(capacity) + " of its " + std::to_string(element.Size) + " bytes");
    // 5000 bytes in 512-byte sectors need 10. The capacity check guarantees the chain has that
    // many; surplus sectors need not be consecutive.
    const uint64_t needed = WholeUnits(element.Size, sectorSize_) / sectorSize_;
    for (uint64_t i = 0; i < needed; ++i) {
        if (chain[i] >= sectorCount_) Damaged("a sector lies outside the file");
        if (chain[i] != chain[0] + i) return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(chain[0]) + 1) * sectorSize_;
    if (offset + element.Size > size_) return nullptr;  // zero-filled past the file's end
    size = element.Size;
    return base_ + offset;
}

std::vector<uint8_t> TCompoundFile::ReadStream(const TStorageElement& element) const {
    if (element.Type != TStorageElementType::Stream)
        throw ECompoundFileError("The element is not a stream");
    const std::string what = "the stream \"" + StreamName(element.Name) + "\"";
    // Must use the same cutoff as StreamInPlace and CheckChainsDisjoint, because it decides which
    // table the start sector indexes. With a cutoff of 4096, a stream of 4095 bytes is in mini
    // sectors and one of 4096 is not.
    if (element.Size < miniCutoff_) return ReadMiniChain(element.StartSector, element.Size, what);
    return ReadChain(element.StartSector, element.Size, what);
}
