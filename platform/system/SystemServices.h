#pragma once

// Process and system services: version, folders, temporary space, disk space, priority,
// signals and the immediate process end. No Qt here: the console client and the batch
// code use these too.
//
//   std::string v = ProductVersion();                  // "0.1.0", compiled in
//   std::string dir = ProgramFolder();                 // folder of /proc/self/exe
//   std::string data = UserDataFolder("Corvel");       // created when missing
//   std::string tmp = PrivateTempFolder();             // one mkdtemp folder per process
//   auto bytes = FreeDiskSpace(dir);                   // std::nullopt when unknown
//   SetLowProcessPriority(true);

#include <cstdint>
#include <optional>
#include <string>

// The product version set by the build; never empty.
const std::string& ProductVersion();

// Full path of the running program, read from /proc/self/exe; empty when unreadable.
std::string ProgramFilePath();
// Folder holding the running program, without a trailing '/'; "." when unknown.
std::string ProgramFolder();

// $XDG_DATA_HOME (else ~/.local/share) plus '/' and programName, created (with its parents)
// when missing. Empty when no home folder is known or the folder cannot be made.
std::string UserDataFolder(const std::string& programName);

// A folder only this user can enter, made once per process with mkdtemp under $TMPDIR (else
// /tmp); later calls return the same path. Empty when it cannot be made.
std::string PrivateTempFolder();

// Bytes free for an unprivileged caller on the volume holding path.
std::optional<uint64_t> FreeDiskSpace(const std::string& path);

// Low priority is nice 19. Going back to normal (nice 0) needs the privilege to raise
// priority (CAP_SYS_NICE or a matching RLIMIT_NICE); without it the process stays low
// and the call returns false.
bool SetLowProcessPriority(bool low);

// A write to a closed socket then fails with EPIPE instead of ending the process.
void IgnoreSigPipe();

// Makes sure descriptors 0-2 are open (on /dev/null when closed) and stdout is unbuffered,
// so progress lines reach a console at once.
void PrepareConsoleOutput();

// Flushes every C stream and ends the process at once with the code: no destructors, no
// atexit handlers.
[[noreturn]] void ExitProcessNow(int code);
