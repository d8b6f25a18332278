#pragma once

#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/crash/ProcessMaps.h"

// The text of the crash log. Everything here allocates nothing and uses only signal-safe
// system calls; the text passes through one static buffer that is written out in blocks.

inline constexpr int kCrashLogBufferSize = 8192;
inline constexpr int kCrashLogFlushAt = 7168;
inline constexpr int kCrashLogMaxLine = 1024;
inline constexpr std::size_t kStackDumpBytes = 12288;

extern char g_CrashLogBuffer[kCrashLogBufferSize];
extern int g_CrashLogLength;

// Facts gathered when the handler is installed, where the library may still be used freely.
struct SCrashSystemFacts {
    char osName[128] = "Linux";
    char osVersionText[64] = "0.0.0";
    unsigned osVersion[3] = {};  // kernel major, minor, patch
    char kernelText[256] = {};   // system name, release, version and machine
    int processorCount = 1;
    long utcOffsetSeconds = 0;  // local time minus UTC
    char productName[64] = {};
    unsigned short productVersion[4] = {};  // of the program file
};
extern SCrashSystemFacts g_CrashSystemFacts;
// Fills g_CrashSystemFacts (kernel, distribution, processors, UTC offset, the product).
void GatherCrashSystemFacts(const char* productName, const char* productVersion);

// Formats into the buffer at g_CrashLogLength, first writing the buffer out when it holds more
// than kCrashLogFlushAt characters; at most kCrashLogMaxLine characters per call.
int LogPrintf(int file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the held text to file and empties the buffer.
void LogFlush(int file);

const char* ExceptionCodeText(unsigned code);
// "month/day/year hh:mm:ss" of the local time (DOS resolution: even seconds); empty outside
// the DOS date range 1980..2107.
void FormatFileTimeText(time_t time, char* out);
// Name and "major.minor.build" of the system; false for a null argument.
bool GetOsVersionName(char* name, int* id, char* versionText);
// The part after the last '/', or path itself.
const char* FileNamePart(const char* path);
const char* FindLastChar(const char* text, char c);

// Log sections.
void LogSystemInfo(int file, const char* programPath);
void LogRegisters(const ucontext_t* context, int file);
void LogCodeBytes(int file, uintptr_t instructionPointer);
// Double words from stackPointer up to the lower of stackBase and stackPointer + 12288.
void LogStackDump(int file, uintptr_t stackPointer, uintptr_t stackBase);
void LogModuleList(int file, const SMappedModule* modules, int count, const char* programPath);
bool LogModuleInfo(const SMappedModule& module, int file, int number, const char* programPath);

// Version numbers from a file name such as "libz.so.1.2.13" (1, 2, 13, 0); false without them.
bool VersionFromSoName(const char* path, unsigned short version[4]);
// Parses up to four dotted numbers ("1.2.3" -> 1, 2, 3, 0); false when the text has none.
bool ParseVersionNumbers(const char* text, unsigned short version[4]);
