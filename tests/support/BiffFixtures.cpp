/*
 * Turns the streams added to the writer into the bytes of one compound file. Sectors are reserved
 * first, region by region, while `fat` grows by one entry per sector; only when the contents are
 * counted can the table's own size be settled. The image is then allocated once, and header,
 * contents, allocation table and DIFAT are copied to their offsets. Each call refills FatSectors,
 * StreamStarts and DirectorySector, which the offset helpers and the tests read afterwards.
 */
#include "BiffFixtures.h"

#include <cstring>

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatMark = 0xFFFFFFFD;
constexpr uint32_t kDifatMark = 0xFFFFFFFC;

void Put32(TBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(TBytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Division rounded up, so zero bytes take zero sectors and 513 bytes take two of 512.
uint32_t Ceil(size_t n, size_t d) { return static_cast<uint32_t>((n + d - 1) / d); }

}  // namespace

TBytes TCompoundWriter::Build() {
    const uint32_t S = sectorSize_;
    const uint32_t perFat = S / 4;
    std::vector<uint32_t> fat;  // built sector by sector
    // Reserves a run of consecutive sectors and chains them: with 5 entries present, allocate(3)
    // appends 6, 7 and kEnd and returns 5. A count of zero adds nothing and returns kEnd.
    auto allocate = [&](uint32_t count) {
        uint32_t first = static_cast<uint32_t>(fat.size());
        for (uint32_t i = 0; i < count; ++i) fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        return count ? first : kEnd;
    };
    // Contents first, in this order: big streams, mini stream, mini FAT, directory.
    StreamStarts.assign(streams_.size(), kEnd);
    TBytes mini;
    std::vector<uint32_t> miniFat;
    // The pointers refer to data inside streams_, which must not change until the copying below is
    // done.
    std::vector<std::pair<uint32_t, const TBytes*>> placed;  // first sector, data
    for (size_t i = 0; i < streams_.size(); ++i) {
        const TBytes& data = streams_[i].data;
        if (data.size() >= 4096) {
            StreamStarts[i] = allocate(Ceil(data.size(), S));
            placed.push_back({StreamStarts[i], &data});
        } else if (!data.empty()) {
            uint32_t count = Ceil(data.size(), 64);
            uint32_t first = static_cast<uint32_t>(miniFat.size());
            for (uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
            StreamStarts[i] = first;
            mini.insert(mini.end(), data.begin(), data.end());
            // Pads to a whole mini sector so that the next stream starts at its index times 64:
            // 100 bytes take two mini sectors, 128 bytes.
            mini.resize(static_cast<size_t>(first + count) * 64, 0);
        }
    }
    uint32_t miniStart = allocate(Ceil(mini.size(), S));
    // The 0xFF fill makes the unused entries of the last sector read as kFree.
    TBytes miniFatBytes(Ceil(miniFat.size() * 4, S) * static_cast<size_t>(S), 0xFF);
    for (size_t i = 0; i < miniFat.size(); ++i) Put32(miniFatBytes, 4 * i, miniFat[i]);
    uint32_t miniFatStart = allocate(static_cast<uint32_t>(miniFatBytes.size() / S));
    uint32_t dirCount = static_cast<uint32_t>(streams_.size() + 1);
    TBytes dir(Ceil(dirCount * 128, S) * static_cast<size_t>(S), 0);
    DirectorySector = allocate(static_cast<uint32_t>(dir.size() / S));
    auto entry = [&](uint32_t i, std::u16string_view name, uint8_t type, uint32_t child, uint32_t right,
                     uint32_t start, uint64_t size) {
        size_t at = 128 * static_cast<size_t>(i);
        for (size_t k = 0; k < name.size(); ++k) Put16(dir, at + 2 * k, name[k]);
        // The length is in bytes and counts the terminating zero, which the zero-filled buffer
        // supplies: "Root Entry" gives 22.
        Put16(dir, at + 64, static_cast<uint32_t>(2 * (name.size() + 1)));
        dir[at + 66] = type;
        dir[at + 67] = 1;
        Put32(dir, at + 68, kFree);
        Put32(dir, at + 72, right);
        Put32(dir, at + 76, child);
        Put32(dir, at + 116, start);
        Put32(dir, at + 120, static_cast<uint32_t>(size));
        Put32(dir, at + 124, static_cast<uint32_t>(size >> 32));
    };
    // The root entry's start and size describe the mini stream, not data of its own.
    entry(0, u"Root Entry", 5, streams_.empty() ? kFree : 1, kFree, miniStart, mini.size());
    for (uint32_t i = 0; i < streams_.size(); ++i)
        entry(i + 1, streams_[i].name, 2, kFree, i + 2 < dirCount ? i + 2 : kFree, StreamStarts[i],
              streams_[i].data.size());
    // Unused entries in the last directory sector need kFree links, since a zero would point at
    // the root entry.
    for (uint32_t i = dirCount; i < dir.size() / 128; ++i) {
        Put32(dir, 128 * i + 68, kFree);
        Put32(dir, 128 * i + 72, kFree);
        Put32(dir, 128 * i + 76, kFree);
    }
    // Then the allocation table and, past 109 of its sectors, the DIFAT.
    uint32_t contentSectors = static_cast<uint32_t>(fat.size());
    uint32_t fatCount = 1, difatCount = 0;
    // The table also has to describe its own sectors and the DIFAT's, so it grows until all fit.
    // With 512-byte sectors one table sector holds 128 entries: 127 content sectors fit with it,
    // 128 need a second.
    while (true) {
        difatCount = fatCount > 109 ? Ceil(fatCount - 109, perFat - 1) : 0;
        if (static_cast<uint64_t>(fatCount) * perFat >= contentSectors + fatCount + difatCount) break;
        ++fatCount;
    }
    FatSectors.clear();
    for (uint32_t i = 0; i < fatCount; ++i) {
        FatSectors.push_back(static_cast<uint32_t>(fat.size()));
        fat.push_back(kFatMark);
    }
    std::vector<uint32_t> difatSectors;
    for (uint32_t i = 0; i < difatCount; ++i) {
        difatSectors.push_back(static_cast<uint32_t>(fat.size()));
        fat.push_back(kDifatMark);
    }
    uint32_t total = static_cast<uint32_t>(fat.size());
    // The extra sector is the header, which is why SectorOffset adds one.
    TBytes out((static_cast<size_t>(total) + 1) * S, 0);
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), signature, 8);
    Put16(out, 0x18, 0x3E);
    Put16(out, 0x1A, S == 512 ? 3 : 4);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, S == 512 ? 9 : 12);
    Put16(out, 0x20, 6);
    Put32(out, 0x28, S == 512 ? 0 : static_cast<uint32_t>(dir.size() / S));
    Put32(out, 0x2C, fatCount);
    Put32(out, 0x30, DirectorySector);
    Put32(out, 0x38, 4096);
    Put32(out, 0x3C, miniFat.empty() ? kEnd : miniFatStart);
    Put32(out, 0x40, static_cast<uint32_t>(miniFatBytes.size() / S));
    Put32(out, 0x44, difatSectors.empty() ? kEnd : difatSectors[0]);
    Put32(out, 0x48, difatCount);
    for (uint32_t i = 0; i < 109; ++i) Put32(out, 0x4C + 4 * i, i < fatCount ? FatSectors[i] : kFree);
    // A plain copy suffices because allocate gives consecutive sectors. The size check matters: an
    // empty region starts at kEnd, whose offset lies far outside the image.
    auto write = [&](uint32_t first, const uint8_t* data, size_t size) {
        if (size) std::memcpy(out.data() + SectorOffset(first), data, size);
    };
    for (auto& [first, data] : placed) write(first, data->data(), data->size());
    write(miniStart, mini.data(), mini.size());
    write(miniFatStart, miniFatBytes.data(), miniFatBytes.size());
    write(DirectorySector, dir.data(), dir.size());
    fat.resize(static_cast<size_t>(fatCount) * perFat, kFree);
    // FatEntryOffset looks sectors up in FatSectors, so that list has to be complete by now.
    for (uint32_t i = 0; i < fat.size(); ++i) Put32(out, FatEntryOffset(i), fat[i]);
    for (uint32_t d = 0; d < difatCount; ++d) {
        size_t at = SectorOffset(difatSectors[d]);
        // The last slot of a DIFAT sector links to the next one, leaving 127 of 128 for table
        // sectors; the second sector therefore starts at index 109 + 127 = 236.
        for (uint32_t k = 0; k < perFat - 1; ++k) {
            uint32_t index = 109 + d * (perFat - 1) + k;
            Put32(out, at + 4 * k, index < fatCount ? FatSectors[index] : kFree);
        }
        Put32(out, at + 4 * (perFat - 1), d + 1 < difatCount ? difatSectors[d + 1] : kEnd);
    }
    return out;
}
