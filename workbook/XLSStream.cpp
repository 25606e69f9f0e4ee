/*
 * Opens a workbook from a file or from memory and serves it as one run of bytes with a read
 * position. Both open calls drop the old stream, then branch: a compound file goes to OpenStorage,
 * which picks a stream inside it, anything else to OpenPlainData, which judges by the first two
 * bytes. Either way data_ and size_ describe bytes owned by bytes_ or by file_, and reads and
 * seeks need not know which.
 */
#include "XLSStream.h"

#include "CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EXLSError("Cannot open file \"" + fileName + "\"");
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) throw EXLSError("Cannot read file \"" + fileName + "\"");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        throw EXLSError("Cannot read file \"" + fileName + "\"");
    return data;
}

}  // namespace

TXLSStream::TXLSStream() = default;
TXLSStream::~TXLSStream() = default;

TExcelVersion TXLSStream::Open(const std::string& fileName) {
    // Closing first means a failed open leaves the stream closed, since only UseBytes sets open_
    // again.
    Close();
    if (TCompoundFile::IsCompoundFile(fileName)) {
        auto file = std::make_unique<TCompoundFile>();
        file->Open(fileName);
        return OpenStorage(std::move(file));
    }
    return OpenPlainData(ReadFileBytes(fileName));
}

TExcelVersion TXLSStream::OpenData(std::vector<uint8_t> data) {
    Close();
    if (TCompoundFile::IsCompoundData(data.data(), data.size())) {
        auto file = std::make_unique<TCompoundFile>();
        file->OpenData(std::move(data));
        return OpenStorage(std::move(file));
    }
    return OpenPlainData(std::move(data));
}

void TXLSStream::UseBytes(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    data_ = bytes_.data();
    size_ = bytes_.size();
    position_ = 0;
    open_ = true;
}

TExcelVersion TXLSStream::OpenStorage(std::unique_ptr<TCompoundFile> file) {
    const TStorageElement* book = file->FindRootElement(u"Book");
    const TStorageElement* workbook = file->FindRootElement(u"Workbook");
    // A storage of the right name holds no records itself, so it counts as absent and the other
    // name can still serve.
    if (workbook && workbook->Type != TStorageElementType::Stream) workbook = nullptr;
    if (book && book->Type != TStorageElementType::Stream) book = nullptr;
    if (!book && !workbook) throw EXLSError("File is not a Excel Workbook");
    // With both present Workbook wins, and the version follows from the name alone, not from the
    // BOF.
    const TStorageElement& chosen = workbook ? *workbook : *book;
    const TExcelVersion version = workbook ? xvExcel97 : xvExcel50;
    // The directory's size (its low 32 bits) is the stream's length.
    const uint64_t length = chosen.Size & 0xFFFFFFFFu;
    uint64_t inPlaceSize = 0;
    if (const uint8_t* inPlace = file->StreamInPlace(chosen, inPlaceSize)) {
        // Read where the file holds it: the records are not copied first.
        UseBytes({});
        // Must come after UseBytes, which points data_ at the empty bytes_. Moving the unique_ptr
        // leaves the TCompoundFile at its address, so inPlace stays valid while file_ holds it.
        data_ = inPlace;
        size_ = static_cast<size_t>(std::min(inPlaceSize, length));
        file_ = std::move(file);
        return version;
    }
    std::vector<uint8_t> bytes = file->ReadStream(chosen);
    if (bytes.size() > length) bytes.resize(static_cast<size_t>(length));
    UseBytes(std::move(bytes));
    return version;
}

TExcelVersion TXLSStream::OpenPlainData(std::vector<uint8_t> data) {
    UseBytes(std::move(data));
    // The BOF id is stored low byte first: 09 00, 09 02 and 09 04 are 0x0009, 0x0209 and 0x0409.
    // On xvNone the stream stays open, so PlainFileKind can still look at the bytes.
    if (size_ < 4 || data_[0] != 0x09) return xvNone;
    switch (data_[1]) {
    case 0x00: return xvExcel21;
    case 0x02: return xvExcel30;
    case 0x04: return xvExcel40;
    default: return xvNone;
    }
}

std::string TXLSStream::PlainFileKind() const {
    const std::string_view head(reinterpret_cast<const char*>(data_), std::min<size_t>(size_, 4096));
    if (head.starts_with("PK\x03\x04")) {
        // The entry names of a zip stand in clear in its local headers.
        const std::string_view all(reinterpret_cast<const char*>(data_), size_);
        if (all.find("[Content_Types].xml") != std::string_view::npos && all.find("xl/") != std::string_view::npos)
            return "an Office Open XML workbook (.xlsx)";
        return "a zip archive";
    }
    // all_of is true for an empty range, so without this an empty file would be called a text.
    if (head.empty()) return {};
    const bool text = std::all_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so text in an 8-bit code page or UTF-8 counts; a single NUL
        // rules it out.
        return u >= 0x20 || u == '\t' || u == '\r' || u == '\n' || u == '\f';
    });
    return text ? "a text file" : std::string();
}

uint32_t TXLSStream::Read(void* buffer, uint32_t count) {
    // Seek can leave position_ beyond size_, where the subtraction below would wrap around.
    if (!open_ || count == 0 || position_ >= size_) return 0;
    size_t n = std::min<size_t>(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<uint32_t>(n);
}

bool TXLSStream::ReadCutHeader() {
    uint8_t raw[4];
    Read(raw, 4);  // a cut header: the stream ends after what is left
    return false;
}

uint32_t TXLSStream::Seek(int32_t offset, int origin) {
    if (!open_) return 0;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(position_); break;
    case 2: base = static_cast<int64_t>(size_); break;
    default: return 0;
    }
    // With size_ 100, offset -4 from origin 2 gives 96. The signed 64-bit sum lets a negative
    // target show before the cast.
    int64_t target = base + offset;
    if (target < 0) throw EXLSError("Seek before the start of the stream");
    // Past the end is allowed, as in a file; reads there give nothing.
    position_ = static_cast<size_t>(target);
    return static_cast<uint32_t>(position_);
}

void TXLSStream::Close() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    file_.reset();
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    open_ = false;
}
