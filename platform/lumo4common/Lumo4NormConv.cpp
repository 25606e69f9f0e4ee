/*
 * Turns full-width characters into their plain ASCII forms and records conversions of norm items.
 * Conversion texts are checked for content before a parser object exists, and a custom conversion
 * becomes a row in the table "ConvInfo" of the norm item's own group and model.
 */
#include "Lumo4NormConv.h"

#include "Lumo4Common.h"
#include "PavoHostCalls.h"

const char* const sConvInfoLine = "--------------------";

namespace {

// Decodes one UTF-8 sequence at `i`; a broken byte is taken as it is.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    // The lead byte's high bits give the length: 0xE3 shifted right by 4 is 14, so three bytes. A
    // stray continuation byte gives 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return c;
    }
    // The mask drops the length bits: for three bytes 0x7F >> 3 is 0x0F, which keeps the low four.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh on the next call.
            ++i;
            return c;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

std::string TableLabel(IKiroRecord* rec) {
    ComPtr<IKiroTable> t = rec ? rec->GetTable() : ComPtr<IKiroTable>();
    return (t ? t->GetName() : std::string("?")) + " " + std::to_string(rec ? rec->GetID() : 0);
}

}  // namespace

std::string GetEnglishString(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(text, i);
        // U+FF21 gives 0x21 + 0x20 = 0x41, the letter "A".
        if (cp >= 0xFF01 && cp <= 0xFF5E) plain += static_cast<char>(cp - 0xFF01 + 0x21);
        else if (cp == 0x3000) plain += ' ';
        else plain.append(text, start, i - start);
    }
    return plain;
}

std::unique_ptr<TLumo4ConvInfoParser> TLumo4ConvInfoParser::Parse(const std::string& convString) {
    // Blank text gives a null pointer, so callers must test the result before using it.
    if (convString.find_first_not_of(" \t\r\n") == std::string::npos) return nullptr;
    return std::unique_ptr<TLumo4ConvInfoParser>(new TLumo4ConvInfoParser(convString));
}

void TLumo4ConvInfoParser::Apply(IKiroRecord* normRec, IUnknown*) const {
    HostTrace("ConvInfoParser.Apply " + TableLabel(normRec) + " " + text_);
}

void ConvManager::AddCustomConv(IKiroRecord* normRec, std::int64_t reason, const std::string& convString,
                                const std::string& remark, const std::string&) {
    HostTrace("AddCustomConv " + TableLabel(normRec) + " " + std::to_string(reason) + " " + convString);
    ComPtr<IKiroTable> own = normRec ? normRec->GetTable() : ComPtr<IKiroTable>();
    if (!own) return;
    ComPtr<IKiroTable> conv = FindTable(own->GetModel().Get(), own->GetGroupName() + ":ConvInfo");
    if (!conv) return;
    ComPtr<IKiroRecord> row = conv->NewRecord();
    // Each field is optional: a column the table lacks is skipped and the row is still appended.
    if (row->FindField("NormItemID")) row->SetAsInteger("NormItemID", normRec->GetID());
    if (row->FindField("Description")) row->SetAsString("Description", convString);
    if (row->FindField("Remark")) row->SetAsString("Remark", remark);
    conv->Append(row.Get());
}
