#include "platform/io/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, Utf8Validity) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},           // U+20AC
        {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
        {"caf\xE9", false},               // a Windows-1252 byte
        {"\xC3", false},                  // cut short
        {"\xC0\x80", false},              // overlong NUL
        {"\xE0\x80\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\x80", false},                  // a lone continuation byte
        {"\xF8\x88\x80\x80\x80", false},  // five bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(TextEncoding, Windows1252) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"\xB0", "\xC2\xB0"},  // degree sign
        {"\xE9", "\xC3\xA9"},
        {"\xFF", "\xC3\xBF"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x96", "\xE2\x80\x93"},  // en dash
        {"\x9F", "\xC5\xB8"},      // Y with diaeresis
        {"\x81", "\xC2\x81"},      // undefined: the control character
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8);
    }
    EXPECT_EQ(StoredTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(StoredTextToUtf8("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
