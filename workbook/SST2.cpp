/*
 * Holds shared strings as one pool of character bytes and a list of entries that give each
 * string's offset, length, width, hash and reference count. ReadSST fills both through a cursor
 * that tracks how much of the current record is left and steps into CONTINUE records. AddString
 * and AddWideString first look for an equal entry and append only when there is none. The hash
 * index they search is built at the first such addition, and AddEntry extends it from then on. The
 * getters decode an entry from the pool by its index.
 */
#include "SST2.h"

#include "BiffRecords.h"
#include "CodePage.h"
#include "XLSStream.h"

#include <algorithm>
#include <cstdio>

namespace {


// Both arguments are ints, so a pattern may use only two int conversions; snprintf cuts a longer
// text to 127 characters.
std::string Format(const char* pattern, int a, int b) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Walks the SST record and the CONTINUE records after it; every read stays
// inside the record it belongs to.
class TSSTCursor {
public:
    explicit TSSTCursor(TXLSStream& stream) : stream_(stream) {}

    // Must run before any read: until then remaining_ is 0 and ReadBytes would look for a CONTINUE
    // record. The stream has to stand at the record's header.
    void Start() {
        TBIFFHeader header;
        if (!stream_.ReadHeader(header)) throw EXLSError("SST record is missing");
        remaining_ = header.Length;
    }

    uint32_t Remaining() const { return remaining_; }

    void NextContinue() {
        TBIFFHeader header;
        if (!stream_.ReadHeader(header) || header.Id != ridContinue)
            throw EXLSError("CONTINUE record is missing in SST");
        remaining_ = header.Length;
    }

    // Reads n bytes from the current record only.
    void ReadHere(uint8_t* out, uint32_t n) {
        // The record's limit is tested first, so a request that is too long throws without moving
        // the stream.
        if (n > remaining_ || stream_.Read(out, n) != n)
            throw EXLSError("SST string runs past the end of its record");
        remaining_ -= n;
    }

    // Fixed fields, runs and extended data: continue into the next CONTINUE
    // record without an option byte. out may be null to skip.
    void ReadBytes(uint8_t* out, uint32_t n) {
        // With 4 bytes left and n = 10, the first pass takes 4, the second opens the next record
        // and takes 6. An empty CONTINUE record gives a part of 0 and the loop just goes on to the
        // next.
        while (n > 0) {
            if (remaining_ == 0) NextContinue();
            uint32_t part = std::min(n, remaining_);
            if (out) {
                ReadHere(out, part);
                out += part;
            } else {
                if (stream_.Position() + static_cast<uint64_t>(part) > stream_.StreamSize())
                    throw EXLSError("SST string runs past the end of the stream");
                stream_.Seek(static_cast<int32_t>(part), 1);
                remaining_ -= part;
            }
            n -= part;
        }
    }

    // The next n bytes of the current record in place, or null when the
    // record holds fewer.
    const uint8_t* PeekHere(uint32_t n) const { return n <= remaining_ ? stream_.Peek(n) : nullptr; }
    // Moves past n bytes that PeekHere gave.
    void SkipHere(uint32_t n) {
        // Take gets a copy, so remaining_ falls by n whatever happens to the argument.
        uint32_t taken = n;
        stream_.Take(taken);
        remaining_ -= n;
    }

    void SkipRest() {
        if (remaining_ > 0) stream_.Seek(static_cast<int32_t>(remaining_), 1);
        remaining_ = 0;
    }

private:
    TXLSStream& stream_;
    uint32_t remaining_ = 0;
};

// The bytes of the record whose remaining `first` bytes follow and of the
// CONTINUE records right after it (their headers read in place).
size_t BytesOfRecordsFrom(const TXLSStream& stream, uint32_t first) {
    // Two sums: bytes counts record contents only, offset also counts the 4-byte headers. With
    // first = 100 and a CONTINUE record of 50 bytes, bytes becomes 150 and offset 154, where the
    // next header is looked for. The loop ends at another record id or when Peek gives null.
    size_t bytes = first;
    size_t offset = first;
    while (const uint8_t* at = stream.Peek(static_cast<uint32_t>(std::min<size_t>(offset + 4, 0xFFFFFFFFu)))) {
        if (GetWord(at + offset) != ridContinue) break;
        const uint16_t length = GetWord(at + offset + 2);
        bytes += length;
        offset += 4 + size_t(length);
    }
    return bytes;
}

}  // namespace

// Appends the strings of the record at the stream's position to the entries, each by one of three
// routes: copied in place, read straight into the pool, or joined from parts. Loaded entries start
// with a reference count of 0; AddReference raises it. Formatting runs and extended data are
// skipped, so only the width bit is kept as the entry's options. An error throws midway and leaves
// the strings appended so far.
void TSST2::ReadSST(TXLSStream& stream) {
    TSSTCursor cursor(stream);
    cursor.Start();
    uint8_t head[8];
    cursor.ReadBytes(head, 8);
    TotalCount = GetDWord(head);
    uint32_t count = GetDWord(head + 4);
    // Each string takes at least three bytes, so the stream bounds the count;
    // the characters take at most the bytes of the records, so the pool
    // never grows (and copies itself) while the strings are read.
    entries_.reserve(entries_.size() + std::min<size_t>(count, stream.StreamSize() / 3));
    // BytesOfRecordsFrom only peeks, so the cursor's place and its count of remaining bytes still
    // agree afterwards.
    pool_.reserve(pool_.size() + BytesOfRecordsFrom(stream, cursor.Remaining()));
    std::vector<uint8_t> chars;
    std::u16string joined;
    for (uint32_t k = 1; k <= count; ++k) {
        // A string may start exactly at a record boundary. Opening the next record here lets the
        // in-place route below serve that string too.
        if (cursor.Remaining() == 0) cursor.NextContinue();
        // A plain string (no runs, no extended data) whose characters lie in
        // the record: copied from the record in place into the pool.
        if (const uint8_t* plain = cursor.PeekHere(3); plain && plain[2] <= 1) {
            const uint16_t charCount = GetWord(plain);
            const uint32_t charBytes = plain[2] ? 2u * charCount : charCount;
            // The header alone was peeked at first, as the length is known only from it. When the
            // characters run past the record this gives null, nothing has been consumed, and the
            // general route starts again from the header.
            if (const uint8_t* whole = cursor.PeekHere(3 + charBytes)) {
                const uint8_t* text = whole + 3;
                const uint16_t hash = hashHead_.empty() ? 0 : CalcStringHash(text, charBytes);
                Append(hash, 0, charCount, plain[2], text, charBytes);
                cursor.SkipHere(3 + charBytes);
                continue;
            }
        }
        uint8_t stringHead[3];
        cursor.ReadBytes(stringHead, 3);
        uint16_t charCount = GetWord(stringHead);
        uint8_t options = stringHead[2];
        uint32_t runCount = 0, extLength = 0;
        // The accepted values combine bit 0 (two-byte characters), bit 2 (extended data) and bit 3
        // (runs). Any other bit makes the layout unknown, and the start of the next string could
        // not be found.
        switch (options) {
        case 0: case 1: break;
        case 4: case 5: case 8: case 9: case 12: case 13: break;
        default:
            throw EXLSError(Format("STT: Unhandled string type in Read (%.2X) # %d", options,
                                   static_cast<int>(k)));
        }
        // The order matters: the run count comes before the extended length, and both come before
        // the characters, while the data they measure comes after them.
        if (options & 0x08) {
            uint8_t raw[2];
            cursor.ReadBytes(raw, 2);
            runCount = GetWord(raw);
        }
        if (options & 0x04) {
            uint8_t raw[4];
            cursor.ReadBytes(raw, 4);
            extLength = GetDWord(raw);
        }
        bool wide = options & 0x01;
        uint32_t charBytes = wide ? 2u * charCount : charCount;
        if (charBytes <= cursor.Remaining()) {
            // Read straight into the pool.
            CheckPoolRoom(charBytes);
            // An offset rather than a pointer, since resize may move the pool.
            const size_t offset = pool_.size();
            pool_.resize(offset + charBytes);
            cursor.ReadHere(pool_.data() + offset, charBytes);
            // The hash serves only the look-ups of strings added one by one;
            // before any, IndexForSearch fills it in for every entry.
            const uint16_t hash = hashHead_.empty() ? 0 : CalcStringHash(pool_.data() + offset, charBytes);
            AddEntry(hash, 0, charCount, wide ? 1 : 0, offset);
        } else {
            // The characters continue in CONTINUE records, each part with an
            // option byte of its own that gives its width.
            joined.clear();
            // Set by any wide part, and it then makes the whole string wide. A string of 6
            // one-byte and 4 two-byte characters is stored as 20 bytes.
            bool markedWide = false;
            uint32_t charsLeft = charCount;
            bool partWide = wide;
            while (true) {
                uint32_t bytes = std::min(partWide ? charsLeft * 2 : charsLeft, cursor.Remaining());
                if (partWide) bytes &= ~1u;
                chars.resize(bytes);
                cursor.ReadHere(chars.data(), bytes);
                if (partWide) {
                    for (uint32_t i = 0; i + 1 < bytes; i += 2)
                        joined += static_cast<char16_t>(GetWord(chars.data() + i));
                    // charsLeft counts characters, not bytes, so it stays right when the width
                    // changes between parts.
                    charsLeft -= bytes / 2;
                    markedWide = true;
                } else {
                    for (uint32_t i = 0; i < bytes; ++i) joined += static_cast<char16_t>(chars[i]);
                    charsLeft -= bytes;
                }
                if (charsLeft == 0) break;
                cursor.NextContinue();
                uint8_t partOption;
                cursor.ReadHere(&partOption, 1);
                partWide = partOption == 1;
                // Only the value 1 means two-byte characters. Other odd values, such as 3, are
                // refused; even ones are read as one byte per character.
                if (!partWide && (partOption & 0x01))
                    throw EXLSError("SST split error: unicode part in compressed string.");
                if (cursor.Remaining() == 0)
                    throw EXLSError("SST string runs past the end of its record");
            }
            if (markedWide) {
                // Back to bytes, low byte first, the layout that the pool has for wide strings
                // read in one piece.
                chars.resize(joined.size() * 2);
                for (size_t i = 0; i < joined.size(); ++i) {
                    chars[2 * i] = static_cast<uint8_t>(joined[i] & 0xFF);
                    chars[2 * i + 1] = static_cast<uint8_t>(joined[i] >> 8);
                }
            } else {
                chars.resize(joined.size());
                for (size_t i = 0; i < joined.size(); ++i) chars[i] = static_cast<uint8_t>(joined[i]);
            }
            // Taken over the joined bytes, so the hash does not depend on where the records split
            // the string.
            uint16_t hash = CalcStringHash(chars.data(), chars.size());
            Append(hash, 0, charCount, markedWide ? 1 : 0, chars.data(), chars.size());
        }
        // Four bytes per run. Both skips may cross into CONTINUE records, and they must be
        // complete for the next string's header to be found.
        cursor.ReadBytes(nullptr, 4 * runCount);
        cursor.ReadBytes(nullptr, extLength);
    }
    // Leave the stream at the end of the record holding the last string,
    // whatever padding a writer put behind it.
    cursor.SkipRest();
}

// Entries store their offset in 32 bits, so the pool may not grow past what that can address.
// Callers check before they change the pool, which leaves the table as it was when this throws.
void TSST2::CheckPoolRoom(size_t byteLength) const {
    if (pool_.size() + byteLength > 0xFFFFFFFFu) throw EXLSError("Shared string table too large");
}

// Copies the characters to the end of the pool and returns the new entry's index. `bytes` must not
// point into the pool itself, because the insertion may move it.
int32_t TSST2::Append(uint16_t hash, uint32_t refCount, uint16_t chars, uint8_t options,
                      const uint8_t* bytes, size_t byteLength) {
    CheckPoolRoom(byteLength);
    const size_t offset = pool_.size();
    pool_.insert(pool_.end(), bytes, bytes + byteLength);
    return AddEntry(hash, refCount, chars, options, offset);
}

// Expects the characters to be in the pool at `offset` already. A non-empty hashHead_ is the sign
// that the index exists; without it only the entry is stored. New entries go to the tail of their
// chain, so chains run in ascending index order: if entries 3 and 8 share a hash, the head is 3,
// hashNext_[3] is 8 and hashNext_[8] is -1.
int32_t TSST2::AddEntry(uint16_t hash, uint32_t refCount, uint16_t chars, uint8_t options, size_t offset) {
    TEntry entry{static_cast<uint32_t>(offset), refCount, chars, hash, options};
    int32_t index = static_cast<int32_t>(entries_.size());
    entries_.push_back(entry);
    if (!hashHead_.empty()) {
        hashNext_.push_back(-1);
        if (hashTail_[hash] >= 0) hashNext_[hashTail_[hash]] = index;
        else hashHead_[hash] = index;
        hashTail_[hash] = index;
    }
    return index;
}

// Builds the index once; later calls return at once. There is a head and a tail for each of the
// 65536 values of a 16-bit hash, and hashNext_ runs parallel to entries_, with -1 as the end of a
// chain.
void TSST2::IndexForSearch() {
    if (!hashHead_.empty()) return;
    hashHead_.assign(65536, -1);
    hashTail_.assign(65536, -1);
    hashNext_.assign(entries_.size(), -1);
    for (int32_t i = 0; i < static_cast<int32_t>(entries_.size()); ++i) {
        TEntry& e = entries_[i];
        // Recomputed for each entry, since those loaded before the index existed may carry 0 in
        // place of their hash.
        e.Hash = CalcStringHash(pool_.data() + e.Offset, (e.Options & 0x01) ? 2u * e.CharCount : e.CharCount);
        const uint16_t hash = e.Hash;
        if (hashTail_[hash] >= 0) hashNext_[hashTail_[hash]] = i;
        else hashHead_[hash] = i;
        hashTail_[hash] = i;
    }
}

// Gives the lowest index of an equal string, or -1. Width is part of equality: the same text in
// one-byte and two-byte form counts as two different strings. With the index present, `hash` must
// be the CalcStringHash of exactly these bytes, or the wrong chain is searched; without it the
// hash is ignored.
int32_t TSST2::FindString(uint16_t hash, const uint8_t* data, uint32_t byteLength, bool wide) const {
    auto matches = [&](const TEntry& e) {
        bool entryWide = e.Options & 0x01;
        uint32_t entryBytes = entryWide ? 2u * e.CharCount : e.CharCount;
        return entryWide == wide && entryBytes == byteLength &&
               std::equal(data, data + byteLength, pool_.begin() + e.Offset);
    };
    if (!hashHead_.empty()) {
        for (int32_t i = hashHead_[hash]; i >= 0; i = hashNext_[i])
            if (entries_[i].Hash == hash && matches(entries_[i])) return i;
        return -1;
    }
    // Without the index the entries' hashes may not be known yet: equal
    // characters are what counts.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (matches(entries_[i])) return static_cast<int32_t>(i);
    return -1;
}

// Returns the index of the text, shared with an equal entry if there is one. The text is cut to
// 65535 characters because an entry's length has 16 bits.
int32_t TSST2::AddString(std::string_view latin1) {
    if (latin1.size() > 0xFFFF) latin1 = latin1.substr(0, 0xFFFF);
    // Counts uses, not distinct strings: adding the same text twice raises TotalCount by 2 but
    // adds at most one entry.
    ++TotalCount;
    // Before the search and the append, so that the lookup follows a chain instead of scanning,
    // and a new entry is linked in.
    IndexForSearch();
    auto bytes = reinterpret_cast<const uint8_t*>(latin1.data());
    auto length = static_cast<uint32_t>(latin1.size());
    uint16_t hash = CalcStringHash(bytes, length);
    int32_t index = FindString(hash, bytes, length, false);
    if (index >= 0) {
        AddReference(index);
        return index;
    }
    // The first use is counted here, where a found entry gets it from AddReference.
    return Append(hash, 1, static_cast<uint16_t>(length), 0, bytes, length);
}

// Stores in two-byte form only a text that needs it, so "abc" given here and to AddString shares
// one entry. An empty text also takes the one-byte route.
int32_t TSST2::AddWideString(std::u16string_view text) {
    if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
    // A text of code units below 256 is kept in one byte per character.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; })) {
        std::string latin1(text.size(), '\0');
        for (size_t i = 0; i < text.size(); ++i) latin1[i] = static_cast<char>(text[i]);
        // AddString raises TotalCount itself, which is why the increment below comes after this
        // return.
        return AddString(latin1);
    }
    ++TotalCount;
    IndexForSearch();
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    auto length = static_cast<uint32_t>(bytes.size());
    uint16_t hash = CalcStringHash(bytes.data(), length);
    int32_t index = FindString(hash, bytes.data(), length, true);
    if (index >= 0) {
        AddReference(index);
        return index;
    }
    return Append(hash, 1, static_cast<uint16_t>(text.size()), 1, bytes.data(), length);
}

void TSST2::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EXLSError(Format("SST index out of range (%d:%d)", index, Count()));
}

// The cast makes one comparison cover both ends: -1 becomes 4294967295 and fails like an index
// that is too large. CheckIndex is then called for its exception with the index and the count.
const TSST2::TEntry& TSST2::Entry(int32_t index) const {
    if (static_cast<uint32_t>(index) >= entries_.size()) CheckIndex(index);
    return entries_[static_cast<size_t>(index)];
}

void TSST2::AddReference(int32_t index) {
    if (static_cast<uint32_t>(index) >= entries_.size()) CheckIndex(index);
    ++entries_[static_cast<size_t>(index)].RefCount;
}

std::u16string TSST2::GetWideString(int32_t index) const {
    const TEntry& e = Entry(index);
    const char* p = reinterpret_cast<const char*>(pool_.data() + e.Offset);
    // 1200 is the code page number of UTF-16LE, the byte order in which the pool keeps wide
    // strings.
    if (e.Options & 0x01) return CodePageToUtf16(std::string_view(p, 2u * e.CharCount), 1200);
    return Latin1ToUtf16(std::string_view(p, e.CharCount));
}

std::string TSST2::GetString(int32_t index) const {
    std::string text;
    AppendString(index, text);
    return text;
}

// Appends the string as UTF-8 and leaves what `out` already holds. Non-ASCII text is written into
// room for the worst case, then `out` is cut to the bytes used. `start` is an offset, and the
// write pointer is formed only after the resize, which may move the buffer.
void TSST2::AppendString(int32_t index, std::string& out) const {
    const TEntry& e = Entry(index);
    const uint8_t* p = pool_.data() + e.Offset;
    const size_t start = out.size();
    if (!(e.Options & 0x01)) {
        // Latin-1: one or two UTF-8 bytes per character; ASCII is copied.
        const uint8_t* end = p + e.CharCount;
        if (std::all_of(p, end, [](uint8_t c) { return c < 0x80; })) {
            out.append(reinterpret_cast<const char*>(p), e.CharCount);
            return;
        }
        // Two bytes is the most a Latin-1 character takes: 0xE9 becomes 0xC3 0xA9.
        out.resize(start + 2 * size_t(e.CharCount));
        char* at = out.data() + start;
        for (; p < end; ++p) {
            if (*p < 0x80) {
                *at++ = static_cast<char>(*p);
            } else {
                *at++ = static_cast<char>(0xC0 | (*p >> 6));
                *at++ = static_cast<char>(0x80 | (*p & 0x3F));
            }
        }
        out.resize(static_cast<size_t>(at - out.data()));
        return;
    }
    // UTF-16LE: at most three UTF-8 bytes per code unit (four for a pair);
    // a surrogate without its partner becomes U+FFFD.
    out.resize(start + 3 * size_t(e.CharCount));
    char* at = out.data() + start;
    for (size_t i = 0; i < e.CharCount; ++i) {
        char32_t c = GetWord(p + 2 * i);
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
            continue;
        }
        // The bound on i + 1 keeps a high surrogate at the very end from reading into the next
        // string's bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < e.CharCount) {
            const char32_t low = GetWord(p + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i then
                // passes over the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Has to follow the joining: a completed pair is now above 0xFFFF, so what is still in
        // this range is an unpaired half.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x800) {
            *at++ = static_cast<char>(0xC0 | (c >> 6));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *at++ = static_cast<char>(0xE0 | (c >> 12));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *at++ = static_cast<char>(0xF0 | (c >> 18));
            *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(at - out.data()));
}

// Invalidates all indexes given out before. Emptying hashHead_ also switches the index off, so the
// next added string builds it anew.
void TSST2::Clear() {
    TotalCount = 0;
    entries_.clear();
    pool_.clear();
    hashHead_.clear();
    hashTail_.clear();
    hashNext_.clear();
}
