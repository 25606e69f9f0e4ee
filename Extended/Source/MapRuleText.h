#pragma once
// Text helpers of the mapping rules: byte lengths in the system code page,
// blank stripping, the delimited-text form of string lists, the XML string
// encoding of rule attributes and Base64.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Length of the text in bytes of the system code page (a Chinese character
// counts 2).
std::size_t RuleTextLength(std::string_view text);

// The text without every blank " ", every full-width blank (U+3000) and
// every no-break space (U+00A0).
std::string StripBlanks(std::string_view text);
// The same without a copy where the text holds no blank: the text itself,
// or the stripped text written into buffer (valid until buffer changes;
// text must not view buffer).
std::string_view StripBlanks(std::string_view text, std::string& buffer);

// True when key is not empty and occurs in text. Texts are UTF-8, so a
// match always starts and ends on whole characters.
bool KeyOccursIn(std::string_view key, std::string_view text);

// A string list as delimited text: items joined by ","; an item that is
// empty or holds a blank, a control character, a comma or a double quote is
// enclosed in double quotes with inner quotes doubled.
std::string WriteDelimitedText(const std::vector<std::string>& items);
// The inverse: items are separated by commas and by unquoted runs of blanks
// and control characters; a quoted item holds everything between its quotes.
std::vector<std::string> ReadDelimitedText(std::string_view text);

// The five XML special characters as character references, and back (the
// decoder also reads decimal and hexadecimal references).
std::string EncodeXMLString(std::string_view text, bool keepSpaces = false);
std::string DecodeXMLString(std::string_view text, bool keepSpaces = false);

std::string Base64Encode(std::string_view bytes);
// Characters outside the alphabet are skipped; decoding stops at "=".
std::string Base64Decode(std::string_view text);
