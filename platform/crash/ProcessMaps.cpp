/*
 * Turns the text of /proc/self/maps into module records plus the mappings around a given stack
 * pointer. ScanProcessMaps refills a static buffer with system calls, cuts one line at a time off
 * its front and hands it to ParseMapsLine, which walks a cursor through the fields using small
 * helpers that advance it only over what they accept. Lines of the same file are merged into one
 * address range, which FindModule can later search. Nothing is allocated, but the shared buffer
 * means that two scans must not run at the same time.
 */
#include "platform/crash/ProcessMaps.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/crash/SafeFormat.h"

namespace {

// Leaves p on the first character that is not a hex digit, so the caller can check the separator
// next. "1f-" gives 1 * 16 + 15 = 31 with p on the dash. No digits at all is a failure, although
// value is still set to 0.
bool ParseHex(const char*& p, const char* end, uint64_t* value) {
    uint64_t v = 0;
    const char* start = p;
    while (p < end) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        v = v * 16 + digit;
        ++p;
    }
    *value = v;
    return p > start;
}

bool ParseDecimal(const char*& p, const char* end, uint64_t* value) {
    uint64_t v = 0;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9')
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    *value = v;
    return p > start;
}

bool Expect(const char*& p, const char* end, char c) {
    if (p >= end || *p != c)
        return false;
    ++p;
    return true;
}

void SkipSpaces(const char*& p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
}

// Inode numbers are unique only within one device, so the device text has to match as well.
bool SameFile(const SMappedModule& module, const SMapsLine& line) {
    if (module.inode != line.inode)
        return false;
    for (int i = 0; i < 16; ++i) {
        if (module.device[i] != line.device[i])
            return false;
        if (module.device[i] == '\0')
            return true;
    }
    return true;
}

}  // namespace

// On false, out may be partly filled and must not be used.
bool ParseMapsLine(const char* line, std::size_t length, SMapsLine* out) {
    const char* p = line;
    const char* end = line + length;
    uint64_t start = 0, stop = 0, offset = 0, inode = 0;
    if (!ParseHex(p, end, &start) || !Expect(p, end, '-') || !ParseHex(p, end, &stop) || !Expect(p, end, ' '))
        return false;
    // The permission field is four characters such as "r-xp"; only the read flag is kept.
    if (end - p < 4)
        return false;
    out->readable = p[0] == 'r';
    p += 4;
    if (!Expect(p, end, ' ') || !ParseHex(p, end, &offset) || !Expect(p, end, ' '))
        return false;
    std::size_t d = 0;
    // Stores at most 15 characters. A longer device field leaves p on a character that is not a
    // space, so the Expect below rejects the line.
    while (p < end && *p != ' ' && d + 1 < sizeof out->device)
        out->device[d++] = *p++;
    out->device[d] = '\0';
    if (!Expect(p, end, ' ') || !ParseDecimal(p, end, &inode))
        return false;
    SkipSpaces(p, end);
    out->start = static_cast<uintptr_t>(start);
    out->end = static_cast<uintptr_t>(stop);
    out->offset = offset;
    out->inode = inode;
    // The path runs to the end of the line, so a name with spaces stays whole. It points into the
    // caller's text and is not terminated; pathLength must go with it.
    out->path = p;
    out->pathLength = static_cast<std::size_t>(end - p);
    // Empty and reversed ranges count as malformed.
    return start < stop;
}

bool ScanProcessMaps(SMappedModule* modules, int capacity, uintptr_t stackPointer, SMapsScan* scan) {
    *scan = SMapsScan{};
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Static, so that these 8 KiB do not come out of the calling stack, which may be small in a
    // signal handler.
    static char buffer[8192];
    std::size_t held = 0;
    bool atEnd = false;
    // After the last read the loop goes on until the held bytes are used up, so a final line
    // without a newline is still parsed.
    while (!atEnd || held > 0) {
        if (!atEnd && held < sizeof buffer) {
            const ssize_t n = read(fd, buffer + held, sizeof buffer - held);
            if (n <= 0)
                atEnd = true;
            else
                held += static_cast<std::size_t>(n);
        }
        std::size_t lineEnd = 0;
        while (lineEnd < held && buffer[lineEnd] != '\n')
            ++lineEnd;
        // Reads more only while there is room. A full buffer without a newline falls through,
        // because waiting for the rest would loop forever.
        if (lineEnd == held && !atEnd && held < sizeof buffer)
            continue;  // the line is not complete yet
        SMapsLine line;
        if (ParseMapsLine(buffer, lineEnd, &line)) {
            if (stackPointer >= line.start && stackPointer < line.end) {
                scan->stackFound = true;
                scan->stackStart = line.start;
                scan->stackEnd = line.end;
            }
            // The map is listed in ascending order, so the first mapping that starts above the
            // stack pointer is also the lowest.
            if (line.start > stackPointer && !scan->aboveFound) {
                scan->aboveFound = true;
                scan->aboveStart = line.start;
                scan->aboveEnd = line.end;
            }
            // Keeps files only: anonymous memory has no path, and entries such as [stack] do not
            // begin with a slash.
            if (line.pathLength > 0 && line.path[0] == '/' && line.inode != 0) {
                SMappedModule* last = scan->moduleCount > 0 ? &modules[scan->moduleCount - 1] : nullptr;
                // A later part of the same file extends the module. Anonymous lines in between do
                // not interrupt this, as they never become the last module. The range therefore
                // also covers gaps between the parts.
                if (last != nullptr && SameFile(*last, line) && line.offset != 0) {
                    last->end = line.end;
                } else if (line.offset == 0 && scan->moduleCount < capacity) {
                    SMappedModule& m = modules[scan->moduleCount++];
                    m.base = line.start;
                    m.end = line.end;
                    m.inode = line.inode;
                    SafeCopy(m.device, sizeof m.device, line.device);
                    // The path is copied because the buffer is shifted below, which would change
                    // what line.path points at. Longer paths are cut to 519 characters.
                    const std::size_t n =
                        line.pathLength < sizeof m.path - 1 ? line.pathLength : sizeof m.path - 1;
                    for (std::size_t i = 0; i < n; ++i)
                        m.path[i] = line.path[i];
                    m.path[n] = '\0';
                }
            }
        }
        // Drop the line (or an overlong one's first part) and keep the rest.
        const std::size_t used = lineEnd < held ? lineEnd + 1 : held;
        for (std::size_t i = used; i < held; ++i)
            buffer[i - used] = buffer[i];
        held -= used;
    }
    close(fd);
    return true;
}

// Ends are exclusive, so an address equal to a module's end does not belong to it.
int FindModule(const SMappedModule* modules, int count, uintptr_t address) {
    for (int i = 0; i < count; ++i) {
        if (address >= modules[i].base && address < modules[i].end)
            return i;
    }
    return -1;
}
