#pragma once
// Lengths of texts as the 8-bit system code page holds them. Texts are UTF-8
// inside the program, but limits and scores of the system count the bytes a
// text has in the system code page (GBK where the host runs: a Chinese
// character counts 2, an ASCII character 1).

#include <cstddef>
#include <string_view>

// The byte length of the UTF-8 text in the system code page
// (SystemSettings().systemCodePage). A character the code page cannot hold
// counts as the one "?" it would be written as.
std::size_t AnsiByteLength(std::string_view utf8);
