/*
 * Writes a minidump of the crashed process in one forward pass, without seeking back.
 * WriteMiniDump first computes the file offsets of the streams, strings, build ids and memory
 * blocks, then sends them in the same order through DumpWriter, padding where the layout aligned.
 * Offsets and bytes agree only while both halves use the same sizes, so a change to a field, a
 * size constant or the order has to be made in both. ReadBuildId and ChooseDumpStack supply the
 * module identity and the stack range. The write buffer and the build id tables are static, so one
 * dump can be written at a time.
 */
#include "platform/crash/MiniDump.h"

#include <cpuid.h>
#include <unistd.h>

#include <ctime>
#include <initializer_list>

#include "platform/crash/CrashLog.h"
#include "platform/crash/SafeMemory.h"

namespace {

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kStreamCount = 5;
constexpr uint32_t kSystemInfoSize = 56;
constexpr uint32_t kThreadSize = 48;
constexpr uint32_t kExceptionStreamSize = 168;
constexpr uint32_t kModuleSize = 108;
constexpr uint32_t kMemoryDescriptorSize = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// The x86-64 System V ABI lets a function keep data in the 128 bytes below its stack pointer, so
// they belong in the dumped stack.
constexpr std::size_t kRedZone = 128;
constexpr std::size_t kCodeBefore = 128;
constexpr std::size_t kCodeAfter = 128;

// Sequential little-endian writer through a static buffer.
class DumpWriter {
  public:
    explicit DumpWriter(int file) : m_file(file) {}
    uint32_t Position() const { return m_position; }
    bool Ok() const { return m_ok; }

    void U8(uint8_t v) {
        if (m_held == sizeof s_buffer)
            Flush();
        s_buffer[m_held++] = v;
        // The position also advances after a failed write, so later padding still comes out as
        // planned.
        ++m_position;
    }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Zeros(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            U8(0);
    }
    void PadTo(uint32_t position) {
        // Does nothing when the position is already past the target; it can't pull an overlong
        // record back into place.
        while (m_position < position)
            U8(0);
    }
    // Copies memory of this process; bytes that cannot be read become zeros.
    void Memory(uintptr_t address, std::size_t size) {
        unsigned char chunk[512];
        while (size > 0) {
            const std::size_t n = size < sizeof chunk ? size : sizeof chunk;
            // A failed read turns the whole chunk, up to 512 bytes, into zeros. The output length
            // stays exactly size, which the offsets computed beforehand depend on.
            if (!SafeRead(address, chunk, n)) {
                for (std::size_t i = 0; i < n; ++i)
                    chunk[i] = 0;
            }
            for (std::size_t i = 0; i < n; ++i)
                U8(chunk[i]);
            address += n;
            size -= n;
        }
    }
    void Flush() {
        std::size_t done = 0;
        while (done < m_held) {
            // write may take only part of the data, so the loop resumes at done. A failure is
            // remembered in m_ok, and the held bytes are dropped so that the buffer can be filled
            // again.
            const ssize_t n = write(m_file, s_buffer + done, m_held - done);
            if (n <= 0) {
                m_ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        m_held = 0;
    }

  private:
    static unsigned char s_buffer[65536];
    int m_file;
    std::size_t m_held = 0;
    uint32_t m_position = 0;
    bool m_ok = true;
};

unsigned char DumpWriter::s_buffer[65536];

uint32_t Align(uint32_t v, uint32_t a) {
    // Align(93, 8) is 100 / 8 * 8 = 96, and 96 itself stays 96.
    return (v + a - 1) / a * a;
}

// Decodes one UTF-8 character (invalid bytes give U+FFFD) and advances p.
uint32_t NextCodePoint(const unsigned char*& p) {
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || (c >= 0xF8))
        return 0xFFFD;
    // The shifted mask strips the length bits of the first byte. For the bytes C3 A9, extra is 1,
    // C3 & 1F is 3, and 3 << 6 | 29 gives E9, all in hex.
    uint32_t v = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // p stays on the byte that breaks the sequence, so a text cut off in mid-character still
        // ends at its zero.
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        v = v << 6 | (*p++ & 0x3F);
    }
    return v > 0x10FFFF ? 0xFFFD : v;
}

// UTF-16 units of a UTF-8 text.
uint32_t Utf16Units(const char* text) {
    uint32_t units = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;)
        units += NextCodePoint(p) >= 0x10000 ? 2 : 1;
    return units;
}

// MINIDUMP_STRING: byte length, UTF-16LE characters, a zero terminator.
uint32_t StringSize(const char* text) {
    // The length field leaves the terminator out, but the size counts it: a text of two ASCII
    // letters takes 4 + 4 + 2 = 10 bytes. Offsets are computed from this, so it has to match what
    // PutString writes.
    return 4 + 2 * Utf16Units(text) + 2;
}

void PutString(DumpWriter& w, const char* text) {
    w.U32(2 * Utf16Units(text));
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
        const uint32_t cp = NextCodePoint(p);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which gives the pair D83D DE00.
            w.U16(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            w.U16(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            w.U16(static_cast<uint16_t>(cp));
        }
    }
    w.U16(0);
}

// Emits 48 + 8 + 12 + 4 + 48 + 136 + 512 + 464 = 1232 bytes with or without a context. The module
// list is placed by kContextAmd64Size, which must equal that sum. Without a context the registers
// are written as zero.
void PutContext(DumpWriter& w, const ucontext_t* context) {
    greg_t r[NGREG] = {};
    if (context != nullptr) {
        for (int i = 0; i < NGREG; ++i)
            r[i] = context->uc_mcontext.gregs[i];
    }
    const auto g = [&r](int i) { return static_cast<uint64_t>(r[i]); };
    unsigned char fxsave[512] = {};
    uint32_t mxcsr = 0;
    // fpregs is a pointer taken from the context, so it is followed through SafeRead. MXCSR sits
    // at bytes 24 to 27 of the fxsave image.
    if (context != nullptr && context->uc_mcontext.fpregs != nullptr &&
        SafeRead(reinterpret_cast<uintptr_t>(context->uc_mcontext.fpregs), fxsave, sizeof fxsave))
        mxcsr = static_cast<uint32_t>(fxsave[24]) | static_cast<uint32_t>(fxsave[25]) << 8 |
                static_cast<uint32_t>(fxsave[26]) << 16 | static_cast<uint32_t>(fxsave[27]) << 24;
    const uint64_t segments = g(REG_CSGSFS);
    // The signal context holds no DS or ES, so SS, or 0x2b when that is zero, stands in for them.
    uint16_t ss = static_cast<uint16_t>(segments >> 48);
    if (ss == 0)
        ss = 0x2b;
    w.Zeros(6 * 8);  // P1Home..P6Home
    w.U32(kContextAmd64Full);
    w.U32(mxcsr);
    w.U16(static_cast<uint16_t>(segments));        // SegCs
    w.U16(ss);                                     // SegDs
    w.U16(ss);                                     // SegEs
    w.U16(static_cast<uint16_t>(segments >> 32));  // SegFs
    w.U16(static_cast<uint16_t>(segments >> 16));  // SegGs
    w.U16(ss);                                     // SegSs
    w.U32(static_cast<uint32_t>(g(REG_EFL)));
    w.Zeros(6 * 8);  // Dr0..Dr3, Dr6, Dr7
    for (int reg : {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8, REG_R9,
                    REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP})
        w.U64(g(reg));
    for (unsigned char b : fxsave)  // FltSave: the fxsave image
        w.U8(b);
    w.Zeros(26 * 16 + 6 * 8);  // VectorRegister, VectorControl, DebugControl, branch records
}

void PutFixedFileInfo(DumpWriter& w, const unsigned short v[4], bool known) {
    if (!known) {
        w.Zeros(52);
        return;
    }
    const uint32_t high = static_cast<uint32_t>(v[0]) << 16 | v[1];
    const uint32_t low = static_cast<uint32_t>(v[2]) << 16 | v[3];
    w.U32(kFixedFileInfoSignature);
    w.U32(0x00010000);  // structure version
    w.U32(high);        // file version
    w.U32(low);
    w.U32(high);  // product version
    w.U32(low);
    w.Zeros(7 * 4);  // flags mask, flags, OS, type, subtype, date
}

uint64_t Little(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

constexpr int kMaxModules = 512;
// Build ids are read once, during layout, and written from here later, so the size reserved and
// the bytes written can't disagree. Slot i belongs to module i, which is why WriteMiniDump caps
// the modules at kMaxModules.
unsigned char g_BuildIds[kMaxModules][kMaxBuildIdSize];
std::size_t g_BuildIdSizes[kMaxModules];

}  // namespace

// Finds the GNU build id by walking the program headers of the image mapped at base, then the
// notes they point to. A result of 0 covers an image without an id, an unreadable one, one that is
// not 64-bit ELF, and an id larger than capacity.
std::size_t ReadBuildId(uintptr_t base, unsigned char* out, std::size_t capacity) {
    constexpr uint32_t kLoad = 1, kNote = 4, kGnuBuildId = 3;
    unsigned char header[64];
    if (!SafeRead(base, header, sizeof header) || header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' ||
        header[3] != 'F' || header[4] != 2)
        return 0;
    const uint64_t tableOffset = Little(header + 0x20, 8);
    const uint64_t entrySize = Little(header + 0x36, 2);
    const uint64_t entries = Little(header + 0x38, 2);
    if (entrySize < 56 || entries > 256)
        return 0;
    unsigned char entry[56];
    // Addresses in the headers are relative to the first loaded segment, which starts at base.
    uintptr_t bias = 0;
    bool haveBias = false;
    for (uint64_t i = 0; i < entries && !haveBias; ++i) {
        if (!SafeRead(base + tableOffset + i * entrySize, entry, sizeof entry))
            return 0;
        if (Little(entry, 4) == kLoad) {
            // The file offset is taken off the segment's virtual address. With address 0x400000,
            // offset 0 and base 0x400000 the bias is 0; with address 0 and offset 0 it is base
            // itself.
            bias = base - static_cast<uintptr_t>(Little(entry + 0x10, 8) - Little(entry + 0x08, 8));
            haveBias = true;
        }
    }
    if (!haveBias)
        return 0;
    for (uint64_t i = 0; i < entries; ++i) {
        if (!SafeRead(base + tableOffset + i * entrySize, entry, sizeof entry) || Little(entry, 4) != kNote)
            continue;
        const uintptr_t notes = bias + static_cast<uintptr_t>(Little(entry + 0x10, 8));
        const uint64_t size = Little(entry + 0x28, 8);
        for (uint64_t at = 0; at + 12 <= size && at < 4096;) {
            unsigned char note[12];
            if (!SafeRead(notes + at, note, sizeof note))
                break;
            const uint64_t nameSize = Little(note, 4), descSize = Little(note + 4, 4);
            // Name and content are each padded to 4 bytes. For a note at 0 with a 4 byte name and
            // a 20 byte id, the id starts at 16 and the next note at 36.
            const uint64_t descAt = at + 12 + (nameSize + 3) / 4 * 4;
            char name[4] = {};
            if (Little(note + 8, 4) == kGnuBuildId && nameSize == 4 && SafeRead(notes + at + 12, name, 4) &&
                name[0] == 'G' && name[1] == 'N' && name[2] == 'U' && descSize <= capacity &&
                SafeRead(notes + descAt, out, descSize))
                return static_cast<std::size_t>(descSize);
            at = descAt + (descSize + 3) / 4 * 4;
        }
    }
    return 0;
}

void ChooseDumpStack(uintptr_t stackPointer, uintptr_t regionStart, uintptr_t stackEnd, uintptr_t* start,
                     std::size_t* size) {
    // The red zone is taken in only as far as the region allows. With regionStart 0x1000, a stack
    // pointer of 0x2000 starts the range at 0x1F80, and one of 0x1040 starts it at 0x1000.
    uintptr_t from = stackPointer >= regionStart + kRedZone ? stackPointer - kRedZone : regionStart;
    if (stackEnd <= from) {
        *start = stackPointer;
        *size = 0;
        return;
    }
    std::size_t limit = stackEnd - from;
    if (limit > kDumpStackLimit)
        limit = kDumpStackLimit;
    *start = from;
    *size = ReadablePrefix(from, limit);
}

bool WriteMiniDump(int file, const SMiniDumpInput& in) {
    const SCrashSystemFacts& facts = g_CrashSystemFacts;
    uintptr_t rip = 0;
    if (in.context != nullptr)
        rip = static_cast<uintptr_t>(in.context->uc_mcontext.gregs[REG_RIP]);
    uintptr_t codeStart = rip - kCodeBefore;
    std::size_t codeSize = ReadablePrefix(codeStart, kCodeBefore + kCodeAfter);
    // A readable run of at most 128 bytes from codeStart ends before the instruction at rip, so
    // the range starts over at rip and leaves out what precedes it.
    if (codeSize <= kCodeBefore) {
        codeStart = rip;
        codeSize = ReadablePrefix(rip, kCodeAfter);
    }
    const uint32_t memoryRanges = (in.stackSize > 0 ? 1 : 0) + (codeSize > 0 ? 1 : 0);

    // Layout first: every stream's place.
    const uint32_t directoryRva = kHeaderSize;
    // 32 + 5 * 12 puts the system information at 92, and its 56 bytes put the kernel text at 148.
    const uint32_t systemInfoRva = directoryRva + kStreamCount * kDirectoryEntrySize;
    const uint32_t csdRva = systemInfoRva + kSystemInfoSize;
    const uint32_t threadListRva = Align(csdRva + StringSize(facts.kernelText), 8);
    const uint32_t exceptionRva = threadListRva + 4 + kThreadSize;
    const uint32_t contextRva = Align(exceptionRva + kExceptionStreamSize, 16);
    const uint32_t moduleListRva = contextRva + kContextAmd64Size;
    const int modulesKept = in.moduleCount < kMaxModules ? in.moduleCount : kMaxModules;
    const uint32_t moduleCount = static_cast<uint32_t>(modulesKept);
    uint32_t nameRva = Align(moduleListRva + 4 + moduleCount * kModuleSize, 4);
    const uint32_t firstNameRva = nameRva;
    for (int i = 0; i < modulesKept; ++i) {
        nameRva = Align(nameRva + StringSize(in.modules[i].path), 4);
        g_BuildIdSizes[i] = ReadBuildId(in.modules[i].base, g_BuildIds[i], kMaxBuildIdSize);
    }
    // The CodeView records (build ids) follow the names.
    const uint32_t firstCodeViewRva = nameRva;
    uint32_t codeViewRva = nameRva;
    for (int i = 0; i < modulesKept; ++i) {
        if (g_BuildIdSizes[i] > 0)
            codeViewRva = Align(codeViewRva + 4 + static_cast<uint32_t>(g_BuildIdSizes[i]), 4);
    }
    const uint32_t memoryListRva = codeViewRva;
    const uint32_t stackRva = Align(memoryListRva + 4 + memoryRanges * kMemoryDescriptorSize, 16);
    const uint32_t codeRva = stackRva + static_cast<uint32_t>(in.stackSize);

    DumpWriter w(file);
    w.U32(kMiniDumpSignature);
    w.U32(kMiniDumpVersion);
    w.U32(kStreamCount);
    w.U32(directoryRva);
    w.U32(0);  // checksum
    w.U32(static_cast<uint32_t>(time(nullptr)));
    w.U64(0);  // flags: the normal dump
    const uint32_t streams[kStreamCount][3] = {
        {kSystemInfoStream, kSystemInfoSize, systemInfoRva},
        {kThreadListStream, 4 + kThreadSize, threadListRva},
        {kExceptionStream, kExceptionStreamSize, exceptionRva},
        {kModuleListStream, 4 + moduleCount * kModuleSize, moduleListRva},
        {kMemoryListStream, 4 + memoryRanges * kMemoryDescriptorSize, memoryListRva},
    };
    for (const auto& s : streams) {
        w.U32(s[0]);
        w.U32(s[1]);
        w.U32(s[2]);
    }

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    unsigned vendor[3] = {}, version = 0, features = 0, extended = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // EBX, EDX, ECX is the order in which the vendor text reads. A leaf the processor lacks
        // leaves its fields zero.
        vendor[0] = ebx;
        vendor[1] = edx;
        vendor[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        version = eax;
        features = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        extended = ecx;
    // A version of 0x000906EA gives family 6, model 0x9E and stepping 0xA, so the revision word is
    // 0x9E0A. The extended family is added only when the base family is 0xF.
    const unsigned family =
        (version >> 8 & 0xF) + (((version >> 8 & 0xF) == 0xF) ? (version >> 20 & 0xFF) : 0);
    const unsigned model = (version >> 4 & 0xF) | (version >> 12 & 0xF0);
    w.U16(kProcessorArchitectureAmd64);
    w.U16(static_cast<uint16_t>(family));
    w.U16(static_cast<uint16_t>(model << 8 | (version & 0xF)));
    w.U8(static_cast<uint8_t>(facts.processorCount < 255 ? facts.processorCount : 255));
    w.U8(0);  // product type
    w.U32(facts.osVersion[0]);
    w.U32(facts.osVersion[1]);
    w.U32(facts.osVersion[2]);
    w.U32(kPlatformIdLinux);
    w.U32(csdRva);
    w.U16(0);  // suite mask
    w.U16(0);
    w.U32(vendor[0]);
    w.U32(vendor[1]);
    w.U32(vendor[2]);
    w.U32(version);
    w.U32(features);
    w.U32(extended);
    PutString(w, facts.kernelText);

    w.PadTo(threadListRva);
    w.U32(1);
    w.U32(in.threadId);
    w.U32(0);  // suspend count
    w.U32(0);  // priority class
    w.U32(0);  // priority
    w.U64(0);  // thread environment block
    w.U64(in.stackStart);
    w.U32(static_cast<uint32_t>(in.stackSize));
    w.U32(in.stackSize > 0 ? stackRva : 0);
    w.U32(kContextAmd64Size);
    w.U32(contextRva);

    w.U32(in.threadId);
    w.U32(0);
    // The record carries the signal number and si_code, not the exception code of the log.
    w.U32(static_cast<uint32_t>(in.signalNumber));
    w.U32(static_cast<uint32_t>(in.signalCode));
    w.U64(0);  // nested record
    w.U64(in.exceptionAddress);
    w.U32(0);  // parameters
    w.U32(0);
    w.Zeros(15 * 8);
    w.U32(kContextAmd64Size);
    w.U32(contextRva);

    w.PadTo(contextRva);
    PutContext(w, in.context);

    w.U32(moduleCount);
    // Steps through the name and build id offsets again just as the layout loops did, since the
    // entries are written before the data they point to.
    uint32_t rva = firstNameRva;
    uint32_t cvRva = firstCodeViewRva;
    for (int i = 0; i < modulesKept; ++i) {
        const SMappedModule& m = in.modules[i];
        unsigned short v[4] = {};
        const bool known = VersionFromSoName(m.path, v);
        w.U64(m.base);
        w.U32(static_cast<uint32_t>(m.end - m.base));
        w.U32(0);  // checksum
        w.U32(0);  // time stamp
        w.U32(rva);
        PutFixedFileInfo(w, v, known);
        if (g_BuildIdSizes[i] > 0) {
            const uint32_t size = 4 + static_cast<uint32_t>(g_BuildIdSizes[i]);
            w.U32(size);
            w.U32(cvRva);
            cvRva = Align(cvRva + size, 4);
        } else {
            w.Zeros(8);
        }
        w.Zeros(8 + 8 + 8);  // misc record, reserved
        rva = Align(rva + StringSize(m.path), 4);
    }
    for (int i = 0; i < modulesKept; ++i) {
        w.PadTo(Align(w.Position(), 4));
        PutString(w, in.modules[i].path);
    }
    for (int i = 0; i < modulesKept; ++i) {
        if (g_BuildIdSizes[i] == 0)
            continue;
        w.PadTo(Align(w.Position(), 4));
        w.U32(kCodeViewElfSignature);
        for (std::size_t k = 0; k < g_BuildIdSizes[i]; ++k)
            w.U8(g_BuildIds[i][k]);
    }

    w.PadTo(memoryListRva);
    w.U32(memoryRanges);
    if (in.stackSize > 0) {
        w.U64(in.stackStart);
        w.U32(static_cast<uint32_t>(in.stackSize));
        w.U32(stackRva);
    }
    if (codeSize > 0) {
        w.U64(codeStart);
        w.U32(static_cast<uint32_t>(codeSize));
        w.U32(codeRva);
    }
    w.PadTo(stackRva);
    // No padding goes between the two blocks, as codeRva is stackRva plus the stack size. Memory
    // writes the promised lengths even if a page has become unreadable since it was measured.
    w.Memory(in.stackStart, in.stackSize);
    w.Memory(codeStart, codeSize);
    // What is still in the buffer has to go out before Ok can speak for the whole file.
    w.Flush();
    return w.Ok();
}
