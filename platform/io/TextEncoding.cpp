/*
 * Checks whether bytes form valid UTF-8 by decoding each sequence, and converts Windows-1252 by
 * mapping each byte to a code point and encoding that. StoredTextToUtf8 tries the check first and
 * converts only if it fails.
 */
#include "platform/io/TextEncoding.h"

#include <cstdint>

namespace {

// Windows-1252 characters of the bytes 0x80..0x9F; the other bytes above 0x7F are Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Has no four-byte form, so code must stay below 0x10000; the largest value in the table above is
// 0x2122. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        char32_t lowest = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            lowest = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            lowest = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            lowest = 0x10000;
            code = lead & 0x07;
        } else {
            // A continuation byte with no lead (0x80 to 0xBF) or a byte from 0xF8 up ends here.
            return false;
        }
        // Checked before the loop reads ahead, so a sequence cut off by the end of the text is
        // rejected.
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const uint8_t byte = static_cast<uint8_t>(text[i + k]);
            if (!IsContinuation(byte)) {
                return false;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        // lowest catches overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 gives the
        // surrogate 0xD800, and F4 90 80 80 gives 0x110000, past the last code point.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed, so without the cast bytes from 0x80 up could turn negative and miss
        // the range test.
        const uint8_t byte = static_cast<uint8_t>(c);
        if (byte >= 0x80 && byte < 0xA0) {
            AppendUtf8(out, kHighControls[byte - 0x80]);
        } else {
            AppendUtf8(out, byte);
        }
    }
    return out;
}

std::string StoredTextToUtf8(std::string_view text) {
    // A lone E9 fails the check and becomes C3 A9, while a stored C3 A9 is already valid and is
    // kept, even if it was meant as two Windows-1252 characters.
    if (IsValidUtf8(text)) {
        return std::string(text);
    }
    return Windows1252ToUtf8(text);
}
