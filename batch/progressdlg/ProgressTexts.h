#pragma once

#include <cstdint>
#include <string>

// The texts of the batch progress window, without the window.

// days = s / 86400, hours = (s mod 86400) / 3600, minutes = (s mod 3600) / 60.
void SplitSeconds(int seconds, int* days, int* hours, int* minutes);

// "<prefix>%d day%s, %d hour%s and %d minute%s", each unit singular for 1.
std::string DurationText(const char* prefix, int seconds);

// The time left after elapsed seconds with done fingers finished and numFingers - inProgress
// to go: elapsed * (numFingers - inProgress) / done, truncated.
int RemainingSeconds(int elapsed, int numFingers, int inProgress, int done);

// "%I64d MB" up to 1024 MB, else "%.1f GB".
std::string FreeSpaceText(uint64_t bytes);
