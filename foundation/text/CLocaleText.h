#pragma once

#include <cstdarg>
#include <string>

// Numbers as text in the C locale whatever the process locale is: files, logs and dialogs
// always show a decimal point.

// value with the given number of decimals ("%.*f").
std::string FormatFixed(double value, int decimals);

// printf-style formatting.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
