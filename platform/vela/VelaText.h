#pragma once
// Text helpers of the base library, shared by the platform and the module.
// Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

// Without leading and trailing blanks and control characters (every byte
// up to and including the blank).
std::string TrimText(std::string_view text);
// The trimmed part of the text itself, as a view into it.
std::string_view TrimmedView(std::string_view text);
// The same trim done on the text itself, without a copy.
void TrimTextInPlace(std::string& text);

// Equal when the letters a to z are compared without case.
bool SameTextAscii(std::string_view a, std::string_view b);

// The text with the letters A to Z in lower case; other bytes unchanged.
std::string LowerCaseAscii(std::string_view text);

// Hash and equality of texts keyed without the case of a to z, so that a
// look-up needs no case-folded copy of the key.
struct TAsciiNoCaseHash {
    std::size_t operator()(std::string_view text) const;
};
struct TAsciiNoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameTextAscii(a, b); }
};

// Equal when compared without case the way a user's locale does: besides
// a to z also the accented Latin, Greek, Cyrillic and full-width letters.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
