#pragma once

#include <string>
#include <string_view>

// Conversions between the 8-bit texts of stored files and the UTF-8 texts used everywhere else.

// True when text is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Each byte as its Windows-1252 character, in UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same value.
std::string Windows1252ToUtf8(std::string_view text);

// A stored text: kept when it is valid UTF-8, else read as Windows-1252.
std::string StoredTextToUtf8(std::string_view text);
