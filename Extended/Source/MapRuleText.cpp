/*
 * Text helpers for the mapping rules: they strip blanks, search for keys, and convert delimited
 * lists, XML escapes and Base64. StripBlanks jumps from one possible blank to the next with
 * NextBlankLead and starts copying only at the first real one. WriteDelimitedText quotes whatever
 * ReadDelimitedText would split or unquote, so the two have to change together. No function keeps
 * state between calls.
 */
#include "MapRuleText.h"

#include <cstdint>
#include <cstring>

#include "CodePage.h"
#include "VelaAnsiText.h"
#include "VelaText.h"

namespace {

// Blanks besides " " that tables write between the characters of a word
// ("合　　计"): the ideographic space U+3000 and the no-break space U+00A0.
constexpr std::string_view kFullWidthBlank = "\xE3\x80\x80";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Compared as unsigned so that UTF-8 bytes from 0x80 up do not count as control characters.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The byte length of the blank that starts at `pos`, 0 when none does.
std::size_t BlankLengthAt(std::string_view text, std::size_t pos) {
    switch (text[pos]) {
        case ' ': return 1;
        // The lead byte alone proves nothing: あ is E3 81 82 and also starts with E3, so the whole
        // sequence is compared.
        case '\xE3': return text.substr(pos).starts_with(kFullWidthBlank) ? kFullWidthBlank.size() : 0;
        case '\xC2': return text.substr(pos).starts_with(kNoBreakSpace) ? kNoBreakSpace.size() : 0;
        default: return 0;
    }
}

// Whether one of the eight bytes of the word is `byte`.
bool WordHoldsByte(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // A byte equal to the one sought becomes 0. Subtracting 1 turns it into FF, and its top bit
    // survives the mask because ~v has that bit set too. A borrow can wrongly mark the next higher
    // byte, but only above a real match, so the yes or no stays right.
    const std::uint64_t v = word ^ (kOnes * byte);
    return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

// The position from `from` on of the first byte that can begin a blank
// (" ", or the lead byte of U+3000 or U+00A0); the text's size if none.
std::size_t NextBlankLead(std::string_view text, std::size_t from) {
    // Eight bytes at a time, the tail as one word too (its bytes past the
    // end read as zero, which begins no blank).
    for (; from < text.size(); from += 8) {
        const std::uint64_t word = TextWordAt(text, from);
        // This tells only that the word holds such a byte; the loop below finds where.
        if (WordHoldsByte(word, ' ') || WordHoldsByte(word, 0xC2) || WordHoldsByte(word, 0xE3)) break;
    }
    for (; from < text.size(); ++from) {
        const char c = text[from];
        if (c == ' ' || c == '\xC2' || c == '\xE3') return from;
    }
    // After the word loop from can be up to seven past the end, as with 9 bytes read from 0, so
    // the size is returned instead.
    return text.size();
}

bool NeedsQuotes(const std::string& item) {
    // Without quotes a list of one empty item would be written as empty text, which reads back as
    // no items.
    if (item.empty()) return true;
    for (char c : item)
        if (IsBlankOrControl(c) || c == ',' || c == '"') return true;
    return false;
}

// Reads a numeric reference "#123" or "#x7B" (without "&" and ";").
bool ReadNumericReference(std::string_view body, std::uint32_t& cp) {
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits keep the value within 32 bits, at most FFFFFFFF in hex.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    // Zero, surrogates and values above U+10FFFF are no usable characters; DecodeXMLString then
    // leaves the reference as it was written.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    cp = value;
    return true;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::size_t RuleTextLength(std::string_view text) { return AnsiByteLength(text); }

std::string StripBlanks(std::string_view text) {
    std::string buffer;
    // The view may point into the local buffer, so it is copied before the buffer goes.
    return std::string(StripBlanks(text, buffer));
}

// Returns text itself when it holds no blank, otherwise a view of buffer. The result is therefore
// valid only while both live and buffer is unchanged, and text must not lie inside buffer, which
// is cleared at the first blank.
std::string_view StripBlanks(std::string_view text, std::string& buffer) {
    bool copied = false;
    std::size_t kept = 0;  // start of the run of bytes not yet copied
    for (std::size_t i = NextBlankLead(text, 0); i < text.size(); i = NextBlankLead(text, i)) {
        const std::size_t blank = BlankLengthAt(text, i);
        if (blank == 0) {
            // The lead byte belongs to another character, which stays in the run still to be
            // copied.
            ++i;
            continue;
        }
        if (!copied) {
            buffer.clear();
            buffer.reserve(text.size());
            copied = true;
        }
        buffer.append(text.substr(kept, i - kept));
        i += blank;
        kept = i;
    }
    if (!copied) return text;
    buffer.append(text.substr(kept));
    return buffer;
}

bool KeyOccursIn(std::string_view key, std::string_view text) {
    // find reports an empty key at position 0 of whatever text, so without the first test an empty
    // key would occur everywhere.
    return !key.empty() && text.find(key) != std::string_view::npos;
}

std::string WriteDelimitedText(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            // A quote inside an item is doubled: a"b is written as "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Blanks separate items just as commas do, so a b,"c d" gives a, b and c d.
std::vector<std::string> ReadDelimitedText(std::string_view text) {
    std::vector<std::string> items;
    std::size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && IsBlankOrControl(text[p])) ++p;
    };
    skipBlanks();
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            // A quote that is never closed takes the rest of the text into its item.
            while (p < text.size()) {
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // On a comma this run is empty, which is how a,,b gives an empty item in the middle.
            const std::size_t start = p;
            while (p < text.size() && !IsBlankOrControl(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            // The loop ends with the text, so the empty item after a final comma is added here:
            // "a," gives a and an empty item.
            if (p + 1 == text.size()) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

std::string EncodeXMLString(std::string_view text, bool /*keepSpaces*/) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input, so the & of an inserted entity is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string DecodeXMLString(std::string_view text, bool /*keepSpaces*/) {
    static constexpr struct {
        std::string_view name;
        char value;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        // The limit leaves up to nine characters between & and the semicolon, enough for #x10FFFF,
        // and keeps a stray & from pairing with a distant semicolon.
        if (semicolon != std::string_view::npos && semicolon - i <= 10) {
            const std::string_view body = text.substr(i + 1, semicolon - i - 1);
            bool done = false;
            for (const auto& named : kNamed)
                if (body == named.name) {
                    out += named.value;
                    done = true;
                    break;
                }
            std::uint32_t cp = 0;
            if (!done && ReadNumericReference(body, cp)) {
                AppendUtf8(out, cp);
                done = true;
            }
            if (done) {
                // The loop's own step moves past the semicolon. Decoded text is not read again, so
                // &amp;lt; gives &lt; and not <.
                i = semicolon;
                continue;
            }
        }
        out += '&';  // not a reference: taken as it is
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left gives two characters and two "=", two bytes give three and one: "M" becomes
    // TQ==.
    if (rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const int value = Base64Value(c);
        // Characters outside the alphabet, such as line breaks, are skipped.
        if (value < 0) continue;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For TQ== the values 19 and 16 make 4D0 in hex with 12 bits; dropping the low 4 gives
            // 4D, "M". Bits left over at the end are discarded, and older ones may fall off the
            // top of buffer because they have been written already.
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}
