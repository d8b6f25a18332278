/*
 * Turns seconds and byte counts into display texts and estimates the time left from the average
 * per finished finger. Except for the gigabyte figure, the arithmetic is in integers and drops
 * remainders.
 */
#include "batch/progressdlg/ProgressTexts.h"

#include <cstdio>

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr uint64_t kBytesPerMegabyte = 1048576;
constexpr uint64_t kMegabytesPerGigabyte = 1024;

// Zero takes the plural, as in "0 days, 1 hour".
const char* Plural(int n) {
    return n == 1 ? "" : "s";
}

}  // namespace

// Leftover seconds are dropped: 93784 gives 1 day, 2 hours and 3 minutes.
void SplitSeconds(int seconds, int* days, int* hours, int* minutes) {
    *days = seconds / kSecondsPerDay;
    *hours = seconds % kSecondsPerDay / kSecondsPerHour;
    *minutes = seconds % kSecondsPerDay % kSecondsPerHour / kSecondsPerMinute;
}

std::string DurationText(const char* prefix, int seconds) {
    int d = 0, h = 0, m = 0;
    SplitSeconds(seconds, &d, &h, &m);
    char text[160];
    std::snprintf(text, sizeof text, "%s%d day%s, %d hour%s and %d minute%s", prefix, d, Plural(d), h,
                  Plural(h), m, Plural(m));
    return text;
}

int RemainingSeconds(int elapsed, int numFingers, int inProgress, int done) {
    // The product is formed in 64 bits, as it can exceed an int on long runs. With 600 seconds for
    // 4 fingers and finger 5 of 100 in progress, 600 * 95 / 4 = 14250. done must not be zero.
    return static_cast<int>(static_cast<int64_t>(elapsed) * (numFingers - inProgress) / done);
}

std::string FreeSpaceText(uint64_t bytes) {
    const uint64_t mb = bytes / kBytesPerMegabyte;
    char text[64];
    // Exactly 1024 MB is still shown in MB; 1025 becomes "1.0 GB".
    if (mb <= kMegabytesPerGigabyte)
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(mb));
    else
        std::snprintf(text, sizeof text, "%.1f GB",
                      static_cast<double>(mb) / static_cast<double>(kMegabytesPerGigabyte));
    return text;
}
