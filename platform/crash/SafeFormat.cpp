/*
 * Formats text into a caller's buffer with no allocation, locale or stream. SafeFormat wraps
 * SafeFormatV, which walks the format string, collects flags and width into a Conversion and
 * passes each argument to PutText or PutNumber. Those send their characters through one Sink,
 * which drops what does not fit, so the formatting code needs no bounds checks of its own. The
 * terminator is written once at the end, in the place that the Sink keeps free.
 */
#include "platform/crash/SafeFormat.h"

#include <cstdint>

namespace {

struct Sink {
    char* out;
    std::size_t capacity;
    std::size_t length = 0;

    void Put(char c) {
        // Keeps one place for the terminator: with capacity 4 at most three characters are stored.
        // Written as length + 1 because capacity - 1 would wrap around for a capacity of 0.
        if (length + 1 < capacity)
            out[length++] = c;
    }
    void Pad(char c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
};

// Text is padded with spaces even when the zero flag is set.
void PutText(Sink& sink, const Conversion& conversion, const char* text, std::size_t length) {
    const int pad =
        conversion.width > static_cast<int>(length) ? conversion.width - static_cast<int>(length) : 0;
    if (!conversion.left)
        sink.Pad(' ', pad);
    for (std::size_t i = 0; i < length; ++i)
        sink.Put(text[i]);
    if (conversion.left)
        sink.Pad(' ', pad);
}

// The sign is passed apart from the magnitude so that zeros can go between them: -42 with "%05d"
// has length 3 and pad 2, giving "-0042". Space padding goes before the sign instead. Left
// alignment overrides the zero flag.
void PutNumber(Sink& sink, const Conversion& conversion, bool negative, uint64_t magnitude, unsigned base,
               bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is a 64-bit value in decimal, which takes 20 digits.
    char reversed[24];
    int count = 0;
    // Digits come out lowest first and are written back in reverse below. The do loop runs at
    // least once, so 0 prints as "0".
    do {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    const int length = count + (negative ? 1 : 0);
    const int pad = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.left && !conversion.zero)
        sink.Pad(' ', pad);
    if (negative)
        sink.Put('-');
    if (!conversion.left && conversion.zero)
        sink.Pad('0', pad);
    while (count > 0)
        sink.Put(reversed[--count]);
    if (conversion.left)
        sink.Pad(' ', pad);
}

}  // namespace

std::size_t SafeLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// The result is terminated whenever capacity is not 0. A return value of capacity - 1 can mean
// that the text was cut.
std::size_t SafeCopy(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0)
        return 0;
    std::size_t n = 0;
    while (text[n] != '\0' && n + 1 < capacity) {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    return n;
}

int SafeFormatV(char* out, std::size_t capacity, const char* format, va_list args) {
    Sink sink{out, capacity};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            sink.Put(*p);
            continue;
        }
        const char* start = p++;
        Conversion conversion;
        // Flags may come in any order and repeat. A zero is a flag only here, before the width:
        // "%010d" sets zero and then width 10.
        for (;; ++p) {
            if (*p == '-')
                conversion.left = true;
            else if (*p == '0')
                conversion.zero = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9')
            conversion.width = conversion.width * 10 + (*p++ - '0');
        // Only zero or nonzero matters below: any l or z makes the argument a long, which must
        // match what the caller passed, or later arguments are read wrongly.
        int longs = 0;
        while (*p == 'l' || *p == 'z') {
            longs += (*p == 'z') ? 2 : 1;
            ++p;
        }
        switch (*p) {
            case '%':
                sink.Put('%');
                break;
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                PutText(sink, conversion, &c, 1);
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text == nullptr)
                    text = "(null)";
                PutText(sink, conversion, text, SafeLength(text));
                break;
            }
            case 'd': {
                const int64_t v = longs == 0 ? va_arg(args, int) : va_arg(args, long);
                // Negating as unsigned is defined for the most negative value too, where -v would
                // overflow.
                const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                PutNumber(sink, conversion, v < 0, magnitude, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const uint64_t v = longs == 0 ? va_arg(args, unsigned) : va_arg(args, unsigned long);
                PutNumber(sink, conversion, false, v, *p == 'u' ? 10 : 16, *p == 'X');
                break;
            }
            default:
                // Unknown conversion: copy it as written.
                for (const char* q = start; q <= p && *q != '\0'; ++q)
                    sink.Put(*q);
                // The format ended inside a conversion. Stepping back lets the loop's ++p land on
                // the terminator again instead of running past it.
                if (*p == '\0')
                    --p;
                break;
        }
    }
    if (capacity > 0)
        out[sink.length] = '\0';
    // Counts the characters stored, unlike snprintf, which returns the length the full text would
    // have had.
    return static_cast<int>(sink.length);
}

int SafeFormat(char* out, std::size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = SafeFormatV(out, capacity, format, args);
    va_end(args);
    return n;
}
