/*
 * Turns numbers into text that is the same under any process locale, by two routes. FormatFixed
 * relies on std::to_chars, which consults no locale. FormatC hands its arguments to FormatCV,
 * which makes the C locale current on the calling thread alone, so other threads keep theirs, and
 * restores the previous one on every return.
 */
#include "foundation/text/CLocaleText.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>

namespace {

// The C locale made current on this thread for one scope.
class CLocaleScope {
  public:
    CLocaleScope() : previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    static locale_t CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t previous;
};

}  // namespace

std::string FormatFixed(double value, int decimals) {
    // The longest case is a sign, 309 integer digits, the point and 190 decimals, 501 characters.
    char buf[512];  // room for any double with up to 190 decimals
    if (decimals < 0)
        decimals = 0;
    if (decimals > 190)
        decimals = 190;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return {};
    return std::string(buf, end);
}

std::string FormatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatCV(format, args);
    va_end(args);
    return text;
}

std::string FormatCV(const char* format, va_list args) {
    CLocaleScope c;
    char buffer[128];
    va_list copy;
    // The first vsnprintf uses up its list, so it gets the copy and args stays fresh for a second
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // A length of 128 already takes the second pass, as the terminator needs a byte too.
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}
