/*
 * Builds compound files in memory with TCompoundWriter and reads them back through TCompoundFile,
 * comparing the bytes with what was put in. The damage tests copy a good file and overwrite a few
 * bytes at positions the writer reports, so Build has to run before those positions are asked for.
 * ReadBack is the common path for content checks and compares in-place reading with copying on the
 * way.
 */
#include "BiffFixtures.h"
#include "CompoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The term i * 7 repeats every 256 bytes, which would make all 512-byte sectors alike. Adding i >>
// 9 shifts each sector by one: with seed 10, byte 0 is 10 and byte 512 is 11. Sectors read in the
// wrong order therefore show up.
TBytes Pattern(size_t size, uint8_t seed) {
    TBytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return data;
}

std::u16string Utf16Number(int n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The stream read both ways: in place (first, so that its damage raises
// as the copy's would) and copied; where it lies in place, alike.
TBytes ReadBack(const TBytes& file, std::u16string_view name) {
    TCompoundFile cf;
    cf.OpenData(file);
    const TStorageElement* element = cf.FindRootElement(name);
    // Raised as a plain runtime_error, so that a missing name is not taken for ECompoundFileError
    // in the damage tests.
    if (!element) throw std::runtime_error("no element");
    uint64_t size = 0;
    const uint8_t* inPlace = cf.StreamInPlace(*element, size);
    TBytes copied = cf.ReadStream(*element);
    if (inPlace) {
        EXPECT_EQ(TBytes(inPlace, inPlace + size), copied);
    }
    return copied;
}

// The name must be in the root, as the element is used unchecked.
bool LiesInPlace(const TBytes& file, std::u16string_view name) {
    TCompoundFile cf;
    cf.OpenData(file);
    uint64_t size = 0;
    return cf.StreamInPlace(*cf.FindRootElement(name), size) != nullptr;
}

// A stream in consecutive sectors is read where the file holds it; one in
// the mini stream or in sectors out of order is copied, to the same bytes.
TEST(CompoundFile, ReadsAStreamInPlaceOnlyWhereItLiesInOnePiece) {
    TCompoundWriter w;
    const TBytes big = Pattern(9000, 10), small = Pattern(1000, 11);
    w.Stream(u"Workbook", big).Stream(u"Small", small);
    const TBytes file = w.Build();
    EXPECT_TRUE(LiesInPlace(file, u"Workbook"));
    EXPECT_FALSE(LiesInPlace(file, u"Small"));
    EXPECT_EQ(ReadBack(file, u"Small"), small);
    // The same content with its second and third sectors swapped on disk and
    // in the chain.
    TBytes scattered = file;
    const uint32_t first = w.StreamStarts[0];
    // The end of the first range is also the start of the second, so this swaps two whole
    // neighbouring sectors.
    std::swap_ranges(scattered.begin() + static_cast<std::ptrdiff_t>(w.SectorOffset(first + 1)),
                     scattered.begin() + static_cast<std::ptrdiff_t>(w.SectorOffset(first + 2)),
                     scattered.begin() + static_cast<std::ptrdiff_t>(w.SectorOffset(first + 2)));
    // Allocation table entries are four bytes, lowest byte first. Only the scattered copy is
    // written; file stays good for the last check.
    auto link = [&](uint32_t from, uint32_t to) {
        for (int i = 0; i < 4; ++i) scattered[w.FatEntryOffset(from) + i] = static_cast<uint8_t>(to >> (8 * i));
    };
    // The chain now runs first, first + 2, first + 1, first + 3. Since the data was swapped too,
    // following it gives the original content.
    link(first, first + 2);
    link(first + 2, first + 1);
    link(first + 1, first + 3);
    EXPECT_FALSE(LiesInPlace(scattered, u"Workbook"));
    EXPECT_EQ(ReadBack(scattered, u"Workbook"), big);
    EXPECT_EQ(ReadBack(file, u"Workbook"), big);
}

TEST(CompoundFile, ReadsStreamsOfBothSectorSizesFromFatAndMiniStream) {
    for (uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        TCompoundWriter w(sectorSize);
        // With 512-byte sectors the big stream takes 137 of them, more than the 128 entries one
        // allocation table sector holds, so its chain needs a second table sector. With 4096-byte
        // sectors it takes 18.
        TBytes big = Pattern(70000, 1), small = Pattern(1000, 2);
        w.Stream(u"Workbook", big).Stream(u"Small", small);
        TBytes file = w.Build();
        TCompoundFile cf;
        cf.OpenData(file);
        ASSERT_EQ(cf.RootElements().size(), 2u);
        EXPECT_EQ(cf.RootElements()[0].Name, u"Workbook");
        EXPECT_EQ(cf.RootElements()[0].Size, 70000u);
        EXPECT_EQ(cf.RootElements()[1].Type, TStorageElementType::Stream);
        EXPECT_EQ(ReadBack(file, u"Workbook"), big);
        EXPECT_EQ(ReadBack(file, u"Small"), small);
    }
}

TEST(CompoundFile, ReadsFileWhoseAllocationTableNeedsTheDifat) {
    // More than 109 allocation-table sectors: a file over 7 MB.
    TBytes big = Pattern(7600000, 3);
    TCompoundWriter w;
    w.Stream(u"Workbook", big);
    TBytes file = w.Build();
    // The header has room for 109 table sectors. The stream alone fills 14844 sectors, which at
    // 128 entries each need 116, so the rest must be found through the DIFAT. The check fails if
    // the content is ever made too small for that.
    ASSERT_GT(w.FatSectors.size(), 109u);
    EXPECT_EQ(ReadBack(file, u"Workbook"), big);
}

TEST(CompoundFile, ReadsFileWithShortLastSector) {
    TCompoundWriter w;
    TBytes big = Pattern(5000, 4);
    w.Stream(u"Workbook", big);
    TBytes file = w.Build();
    // Some writers end the file inside its last sector (here the unused tail
    // of the allocation table).
    ASSERT_EQ(w.SectorOffset(w.FatSectors.back()) + 512, file.size());
    // Leaves 212 of the last sector's 512 bytes. The assertion before it makes sure that the cut
    // falls into the allocation table and not into stream data.
    file.resize(file.size() - 300);
    EXPECT_EQ(ReadBack(file, u"Workbook"), big);
}

TEST(CompoundFile, DamagedFilesRaise) {
    TCompoundWriter w;
    w.Stream(u"Workbook", Pattern(9000, 5));
    const TBytes good = w.Build();
    struct TCase {
        const char* what;
        // A plain function pointer cannot carry captures, so the writer is handed in as a
        // parameter.
        void (*damage)(TBytes&, const TCompoundWriter&);
    };
    const TCase cases[] = {
        {"chain loops", [](TBytes& f, const TCompoundWriter& cw) {
             // The fourth sector points back to the first, so following the chain would never
             // reach an end.
             uint32_t s = cw.StreamStarts[0] + 3;
             size_t at = cw.FatEntryOffset(s);
             uint32_t back = cw.StreamStarts[0];
             for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(back >> (8 * i));
         }},
        {"chain leaves the file", [](TBytes& f, const TCompoundWriter& cw) {
             // Read lowest byte first, the new entry is sector 0x00100000, or 1048576, far past
             // the end of this small file.
             size_t at = cw.FatEntryOffset(cw.StreamStarts[0] + 1);
             f[at] = 0x00; f[at + 1] = 0x00; f[at + 2] = 0x10; f[at + 3] = 0x00;
         }},
        {"directory without root", [](TBytes& f, const TCompoundWriter& cw) {
             // Byte 66 of a directory entry is its type. The first entry turns from root into
             // stream.
             f[cw.SectorOffset(cw.DirectorySector) + 66] = 2;
         }},
        {"directory entry loops", [](TBytes& f, const TCompoundWriter& cw) {
             size_t at = cw.SectorOffset(cw.DirectorySector) + 128 + 72;  // right sibling of entry 1
             f[at] = 1; f[at + 1] = 0; f[at + 2] = 0; f[at + 3] = 0;
         }},
        {"truncated header", [](TBytes& f, const TCompoundWriter&) { f.resize(300); }},
        {"bad sector size", [](TBytes& f, const TCompoundWriter&) { f[0x1E] = 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBytes file = good;
        c.damage(file, w);
        TCompoundFile cf;
        // Opening and reading stand in one block because either may be the step that notices the
        // damage.
        EXPECT_THROW(
            {
                cf.OpenData(file);
                cf.ReadStream(*cf.FindRootElement(u"Workbook"));
            },
            ECompoundFileError);
    }
}

// A stream whose sector chain ends before its declared size is cut: read
// short it would pass for the whole workbook.
TEST(CompoundFile, StreamsShorterThanDeclaredAreDamaged) {
    TCompoundWriter w;
    w.Stream(u"Workbook", Pattern(9000, 8)).Stream(u"Small", Pattern(1000, 9));
    const TBytes good = w.Build();
    // Directory entries are 128 bytes long with the size at offset 120. Entry 0 is the root, so
    // Workbook is entry 1 and Small entry 2.
    auto setSize = [&](TBytes& f, int entry, uint32_t size) {
        size_t at = w.SectorOffset(w.DirectorySector) + 128 * entry + 120;
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(size >> (8 * i));
    };
    struct TCase {
        const char* what;
        std::u16string stream;
        // A std::function here, since these cases capture the writer and setSize.
        std::function<void(TBytes&)> damage;
        const char* message;
    };
    // The byte counts in the messages follow from whole sectors: five of 512 give 2560, the 18
    // that hold 9000 bytes give 9216, and the 16 mini sectors of 64 that hold 1000 bytes give
    // 1024.
    const TCase cases[] = {
        {"chain ends early", u"Workbook",
         [&](TBytes& f) {
             size_t at = w.FatEntryOffset(w.StreamStarts[0] + 4);
             for (int i = 0; i < 4; ++i) f[at + i] = 0xFF;
             f[at] = 0xFE;  // end of chain after five sectors
         },
         "The compound file is damaged: the stream \"Workbook\" ends after 2560 of its 9000 bytes"},
        {"size beyond the chain", u"Workbook", [&](TBytes& f) { setSize(f, 1, 9300); },
         "The compound file is damaged: the stream \"Workbook\" ends after 9216 of its 9300 bytes"},
        {"mini stream beyond its chain", u"Small", [&](TBytes& f) { setSize(f, 2, 2000); },
         "The compound file is damaged: the stream \"Small\" ends after 1024 of its 2000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBytes file = good;
        c.damage(file);
        try {
            ReadBack(file, c.stream);
            ADD_FAILURE() << "read";
        } catch (const ECompoundFileError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(ReadBack(good, u"Workbook"), Pattern(9000, 8));
}

TEST(CompoundFile, StreamsSharingSectorsAreDamaged) {
    TCompoundWriter w;
    w.Stream(u"Workbook", Pattern(9000, 6)).Stream(u"Other", Pattern(9000, 7));
    TBytes file = w.Build();
    // Let the last sector of the first stream run on into the second.
    size_t at = w.FatEntryOffset(w.StreamStarts[0] + 17);
    // Offset 17 is the 18th and last sector of Workbook, whose end mark is replaced by the start
    // of Other.
    uint32_t next = w.StreamStarts[1];
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(next >> (8 * i));
    TCompoundFile cf;
    // OpenData alone must raise: Workbook would still deliver its full 9000 bytes, so reading it
    // could not show the overlap.
    EXPECT_THROW(cf.OpenData(file), ECompoundFileError);
}

TEST(CompoundFile, ListsAVeryLongDirectoryInOrder) {
    TCompoundWriter w;
    for (int i = 0; i < 60000; ++i) w.Stream(u"S" + Utf16Number(i), {});
    TCompoundFile cf;
    // The built bytes are a temporary, so the listing below must work without the caller keeping
    // them.
    cf.OpenData(w.Build());
    ASSERT_EQ(cf.RootElements().size(), 60000u);
    EXPECT_EQ(cf.RootElements()[59999].Name, u"S59999");
}

TEST(CompoundFile, SignatureTest) {
    TCompoundWriter w;
    TBytes file = w.Stream(u"Book", Pattern(100, 8)).Build();
    EXPECT_TRUE(TCompoundFile::IsCompoundData(file.data(), file.size()));
    // Eight bytes, as many as the signature has, so the answer rests on content and not on length.
    const uint8_t plain[] = {0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00};
    EXPECT_FALSE(TCompoundFile::IsCompoundData(plain, sizeof plain));
}

}  // namespace
