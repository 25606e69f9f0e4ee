#pragma once
// The byte stream that holds a workbook's BIFF records: the stream
// "Workbook" (BIFF8) or "Book" (BIFF5) of a compound file, or a plain BIFF2-4
// file. The stream's bytes are held in memory: a stream that lies in one
// piece of a compound file is read where the file's mapping holds it, any
// other is copied.

#include "XLSTypes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCompoundFile;

struct TExtraData {
    std::u16string Name;
    std::vector<uint8_t> Data;
};

// Kept sub-storages of a compound file (filled only with PreserveMacros,
// which the system never sets).
class TExtraObjects {
public:
    void Clear() { items_.clear(); }
    size_t Count() const { return items_.size(); }
    void Add(TExtraData data) { items_.push_back(std::move(data)); }
    const TExtraData& Item(size_t i) const { return items_.at(i); }

private:
    std::vector<TExtraData> items_;
};

struct TBIFFHeader {
    uint16_t Id = 0;
    uint16_t Length = 0;
};

class TXLSStream {
public:
    TExtraObjects* ExtraObjects = nullptr;
    bool KeepSubStorages = true;

    TXLSStream();
    ~TXLSStream();
    TXLSStream(const TXLSStream&) = delete;
    TXLSStream& operator=(const TXLSStream&) = delete;

    // Opens the file and tells the workbook's version (xvNone for a plain
    // file without a BIFF2-4 BOF, or a compound file whose workbook stream
    // cannot be read). Raises for a compound file without "Workbook"/"Book"
    // ("File is not a Excel Workbook") and for a damaged or unreadable file.
    TExcelVersion Open(const std::string& fileName);
    // The same over bytes in memory (tests, fuzzing).
    TExcelVersion OpenData(std::vector<uint8_t> data);

    uint32_t Read(void* buffer, uint32_t count);
    bool ReadHeader(TBIFFHeader& header) {
        if (open_ && position_ + 4 <= size_) {
            const uint8_t* raw = data_ + position_;
            header.Id = GetWord(raw);
            header.Length = GetWord(raw + 2);
            position_ += 4;
            return true;
        }
        return ReadCutHeader();
    }
    // Origin 0 start, 1 current, 2 end; other origins move nothing, give 0.
    uint32_t Seek(int32_t offset, int origin);
    uint32_t Position() const { return static_cast<uint32_t>(position_); }
    uint32_t StreamSize() const { return static_cast<uint32_t>(size_); }
    bool IsOpen() const { return open_; }
    void Close();

    // What a plain file that does not begin with a BIFF record is instead,
    // for the reader's message: an Office Open XML workbook or another zip
    // archive, or a text; empty when it is none of these.
    std::string PlainFileKind() const;

    // The next `count` bytes in place, fewer where the stream ends (count
    // tells how many), and moves past them. The bytes stay where they are
    // until the stream is opened anew or closed.
    const uint8_t* Take(uint32_t& count) {
        if (!open_ || count == 0 || position_ >= size_) {
            count = 0;
            return kNoBytes;
        }
        count = static_cast<uint32_t>(std::min<size_t>(count, size_ - position_));
        const uint8_t* at = data_ + position_;
        position_ += count;
        return at;
    }

    // Direct view of the bytes at the current position (at most `count`).
    const uint8_t* Peek(uint32_t count) const {
        return position_ + count <= size_ ? data_ + position_ : nullptr;
    }

private:
    TExcelVersion OpenStorage(std::unique_ptr<TCompoundFile> file);
    TExcelVersion OpenPlainData(std::vector<uint8_t> data);
    void UseBytes(std::vector<uint8_t> bytes);
    bool ReadCutHeader();

    // An empty take still points at readable memory.
    static constexpr uint8_t kNoBytes[8] = {};

    // The stream's bytes: in `file_` (read in place) or in `bytes_`.
    std::unique_ptr<TCompoundFile> file_;
    std::vector<uint8_t> bytes_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool open_ = false;
};
