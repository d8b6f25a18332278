#pragma once

#include <cstdarg>
#include <cstddef>

// A printf subset that allocates nothing and touches no locale or stream, so that it may run
// inside a signal handler. Conversions: %s %c %d %u %x %X with the flags '-' and '0', a width,
// and the length modifiers l and z; %% writes a percent sign. Anything else is copied as it is.
// Writes at most capacity - 1 characters and a terminator; returns the characters written.
int SafeFormatV(char* out, std::size_t capacity, const char* format, va_list args);
int SafeFormat(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Length of a terminated string (strlen is not on every list of signal-safe calls).
std::size_t SafeLength(const char* text);
// Copies at most capacity - 1 characters and a terminator; returns the characters copied.
std::size_t SafeCopy(char* out, std::size_t capacity, const char* text);
