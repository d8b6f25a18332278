/*
 * Turns integers, floating-point values, strings and object graphs into a tagged little-endian
 * byte stream and back. The typed operators and the string and object methods all go through Write
 * when storing and Read when loading, and these two share one buffer between the caller and the
 * sink or source. Each class and object gets the next number from a single counter when first met,
 * and a later meeting is stored as that number alone. Loading must therefore register entries in
 * exactly the order storing did, or every later reference points at the wrong entry. Storing code
 * should end with Close, since it reports a failed last write.
 */
#include "platform/archive/CArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/archive/CByteSource.h"
#include "platform/archive/CFileException.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

// Tags of the object stream.
constexpr uint16_t kNullTag = 0;
// Has the class bit set like a class reference, so the reader has to compare the whole word with
// this value before it takes an index from it.
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
// Announces a 32-bit tag. Indexes from 0x7FFF up need that form: as a 16-bit object tag 0x7FFF
// would be this escape, and with the class bit added it would be the new-class tag 0xFFFF.
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
// Keeps indexes below bit 31, which the 32-bit tag uses to tell a class from an object.
constexpr uint32_t kMaxMapCount = 0x3FFFFFFEu;
// A stored class name longer than this is not one of ours.
constexpr uint16_t kMaxClassNameLength = 63;

// String length prefixes.
constexpr uint8_t kByteLengthEscape = 0xFF;
constexpr uint16_t kWordLengthEscape = 0xFFFF;
// Stands where a 16-bit length would, so a string of exactly 0xFFFE bytes cannot use the 16-bit
// form and goes to the 32-bit one.
constexpr uint16_t kUnicodeMarker = 0xFFFE;
constexpr uint32_t kDwordLengthEscape = 0xFFFFFFFFu;

// Strings are read in pieces of this size when the source cannot tell its length, so that a
// hostile length costs no more memory than the bytes that really arrive.
constexpr size_t kStringChunk = 64 * 1024;

// Appends one code point in one to four bytes: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC. It
// does not check for surrogates or for values above 0x10FFFF; Utf16ToUtf8 passes neither.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint8_t>& units) {
    constexpr uint32_t kReplacement = 0xFFFD;
    std::string out;
    // One byte per unit is only the least the result needs; text beyond ASCII makes the string
    // grow.
    out.reserve(units.size() / 2);
    const size_t count = units.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = ReadLE16(units.data(), 2 * i);
        // A high surrogate needs a following unit, so one at the very end falls through to the
        // replacement below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const uint32_t low = ReadLE16(units.data(), 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries 10 bits above 0x10000. For D83D DE00 that is 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low half, which would otherwise be met again as an unpaired surrogate.
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (unit >= 0xD800 && unit < 0xE000) ? kReplacement : unit);
    }
    return out;
}

}  // namespace

// The archive keeps only a pointer to the sink, which must outlive it because the destructor may
// still write. The buffer is at least 16 bytes, even when 0 is asked for.
CArchive::CArchive(CByteSink& byteSink, size_t bufferSize, std::string name)
    : mode(store), sink(&byteSink), fileName(std::move(name)), buffer(std::max<size_t>(bufferSize, 16)) {}

CArchive::CArchive(CByteSource& byteSource, size_t bufferSize, std::string name)
    : mode(load), source(&byteSource), fileName(std::move(name)), buffer(std::max<size_t>(bufferSize, 16)) {
    // Makes the vector's positions match mapCount, which starts at 1. A null tag then resolves
    // through the ordinary reference lookup in ReadObject.
    loadMap.emplace_back();  // index 0: the null object
}

CArchive::~CArchive() {
    if (mode == store && !closed) {
        try {
            FlushBuffer();
        } catch (...) {
            // Close reports write failures; a destructor cannot.
        }
    }
}

// Use after Close is a programming error and raises logic_error; the wrong direction raises an
// archive exception instead. RequireLoading makes the same distinction.
void CArchive::RequireStoring() const {
    if (closed)
        throw std::logic_error("archive used after Close");
    if (mode != store)
        AfxThrowArchiveException(CArchiveException::readOnly, fileName);
}

void CArchive::RequireLoading() const {
    if (closed)
        throw std::logic_error("archive used after Close");
    if (mode != load)
        AfxThrowArchiveException(CArchiveException::writeOnly, fileName);
}

// ---- raw bytes ----

void CArchive::FlushBuffer() {
    if (bufferEnd == 0)
        return;
    const size_t count = bufferEnd;
    // Emptied before the write, so that after a failure the destructor or a second Flush does not
    // send the same bytes again.
    bufferEnd = 0;
    if (!sink->Write(buffer.data(), count))
        throw CFileException(CFileException::hardIO, 0, fileName);
}

void CArchive::Write(const void* data, size_t size) {
    RequireStoring();
    if (size == 0)
        return;  // an empty block may come without storage (an empty vector's null data)
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Compares with the free space rather than adding size to bufferEnd, which could overflow.
    // With a 16-byte buffer holding 10 bytes, 6 more still fit, while 7 cause a flush first.
    if (size > buffer.size() - bufferEnd) {
        FlushBuffer();
        // A block as large as the buffer goes straight to the sink. The flush above has already
        // sent the earlier bytes, so the order holds.
        if (size >= buffer.size()) {
            if (!sink->Write(bytes, size))
                throw CFileException(CFileException::hardIO, 0, fileName);
            return;
        }
    }
    std::memcpy(buffer.data() + bufferEnd, bytes, size);
    bufferEnd += size;
}

// Takes what is buffered first, then asks the source until the request is met or the source gives
// 0 bytes, which counts as the end. A source may deliver less than asked without ending the read.
size_t CArchive::Read(void* data, size_t size) {
    RequireLoading();
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t done = std::min(size, bufferEnd - bufferStart);
    if (done > 0)
        std::memcpy(out, buffer.data() + bufferStart, done);
    bufferStart += done;
    while (done < size) {
        const size_t wanted = size - done;
        // Large remainders go directly into the caller's memory. This is reached only once the
        // buffer is used up, so no read-ahead bytes are skipped.
        if (wanted >= buffer.size()) {
            const size_t got = source->ReadSome(out + done, wanted);
            if (got == 0)
                break;
            done += got;
            continue;
        }
        // The buffer is empty here; it stays empty when the source throws.
        const size_t got = source->ReadSome(buffer.data(), buffer.size());
        bufferStart = 0;
        bufferEnd = got;
        if (got == 0)
            break;
        const size_t take = std::min(wanted, bufferEnd);
        std::memcpy(out + done, buffer.data(), take);
        // What the caller did not take stays buffered for the next Read.
        bufferStart = take;
        done += take;
    }
    return done;
}

void CArchive::ReadExact(void* data, size_t size) {
    if (Read(data, size) != size)
        AfxThrowArchiveException(CArchiveException::endOfFile, fileName);
}

template <size_t N>
void CArchive::ReadBytes(uint8_t (&bytes)[N]) {
    ReadExact(bytes, N);
}

void CArchive::Flush() {
    if (closed)
        return;
    if (mode == store)
        FlushBuffer();
}

void CArchive::Close() {
    if (closed)
        return;
    Flush();
    // Set only after the flush succeeds. If the flush throws, the archive still counts as open,
    // but its buffer is already empty.
    closed = true;
}

std::optional<uint64_t> CArchive::RemainingBytes() const {
    if (mode != load)
        return std::nullopt;
    const std::optional<uint64_t> rest = source->Remaining();
    if (!rest)
        return std::nullopt;
    // The source has already handed over the read-ahead bytes, so they are added back. With 10000
    // bytes and a filled 4096-byte buffer, after a 4-byte read this is 5904 + 4092 = 9996.
    return *rest + (bufferEnd - bufferStart);
}

void CArchive::RequireAvailable(uint64_t byteCount, const char* what) {
    const std::optional<uint64_t> rest = RemainingBytes();
    // A source of unknown length passes this check, so callers still have to cope with a short
    // read afterwards.
    if (rest && byteCount > *rest)
        AfxThrowArchiveException(CArchiveException::endOfFile, fileName,
                                 std::string(what) + " larger than the rest of the stream");
}

// ---- values ----

CArchive& CArchive::operator<<(uint8_t value) {
    Write(&value, 1);
    return *this;
}

CArchive& CArchive::operator<<(uint16_t value) {
    uint8_t bytes[2];
    WriteLE16(value, bytes, 0);
    Write(bytes, 2);
    return *this;
}

CArchive& CArchive::operator<<(int16_t value) {
    return *this << static_cast<uint16_t>(value);
}

CArchive& CArchive::operator<<(uint32_t value) {
    uint8_t bytes[4];
    WriteLE32(value, bytes, 0);
    Write(bytes, 4);
    return *this;
}

CArchive& CArchive::operator<<(int32_t value) {
    return *this << static_cast<uint32_t>(value);
}

CArchive& CArchive::operator<<(float value) {
    return *this << std::bit_cast<uint32_t>(value);
}

CArchive& CArchive::operator<<(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    // Low half first, which makes the eight bytes little-endian as a whole: 1.0 is stored as 00 00
    // 00 00 00 00 F0 3F.
    WriteLE32(static_cast<uint32_t>(bits), bytes, 0);
    WriteLE32(static_cast<uint32_t>(bits >> 32), bytes, 4);
    Write(bytes, 8);
    return *this;
}

CArchive& CArchive::operator>>(uint8_t& value) {
    uint8_t bytes[1];
    // Throws on a short read before value is assigned, so the caller's variable keeps its old
    // content. The other extractors work the same way.
    ReadBytes(bytes);
    value = bytes[0];
    return *this;
}

CArchive& CArchive::operator>>(uint16_t& value) {
    uint8_t bytes[2];
    ReadBytes(bytes);
    value = ReadLE16(bytes, 0);
    return *this;
}

CArchive& CArchive::operator>>(int16_t& value) {
    uint16_t raw = 0;
    *this >> raw;
    value = static_cast<int16_t>(raw);
    return *this;
}

CArchive& CArchive::operator>>(uint32_t& value) {
    uint8_t bytes[4];
    ReadBytes(bytes);
    value = ReadLE32(bytes, 0);
    return *this;
}

CArchive& CArchive::operator>>(int32_t& value) {
    uint32_t raw = 0;
    *this >> raw;
    value = static_cast<int32_t>(raw);
    return *this;
}

CArchive& CArchive::operator>>(float& value) {
    uint32_t raw = 0;
    *this >> raw;
    value = std::bit_cast<float>(raw);
    return *this;
}

CArchive& CArchive::operator>>(double& value) {
    uint8_t bytes[8];
    ReadBytes(bytes);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t bits = ReadLE32(bytes, 0) | (static_cast<uint64_t>(ReadLE32(bytes, 4)) << 32);
    value = std::bit_cast<double>(bits);
    return *this;
}

// ---- counts and strings ----

void CArchive::WriteCount(uint32_t count) {
    if (count < kWordLengthEscape) {
        *this << static_cast<uint16_t>(count);
    } else {
        *this << kWordLengthEscape;
        *this << count;
    }
}

// The count is returned as stored, so a caller that allocates for it should first pass the size it
// implies to RequireAvailable.
uint32_t CArchive::ReadCount() {
    uint16_t word = 0;
    *this >> word;
    if (word != kWordLengthEscape)
        return word;
    uint32_t count = 0;
    *this >> count;
    return count;
}

void CArchive::WriteString(std::string_view text) {
    // The largest 32-bit value is refused because ReadStringLength treats it as an escape to a
    // still longer form.
    if (text.size() > std::numeric_limits<uint32_t>::max() - 1)
        throw std::length_error("string too long for an archive");
    const uint32_t length = static_cast<uint32_t>(text.size());
    if (length < kByteLengthEscape) {
        *this << static_cast<uint8_t>(length);
    } else {
        *this << kByteLengthEscape;
        // The limit is the marker 0xFFFE, not 0xFFFF as in WriteCount. Length 254 is stored as FE,
        // 255 as FF FF 00, and 65534 as FF FF FF FE FF 00 00.
        if (length < kUnicodeMarker) {
            *this << static_cast<uint16_t>(length);
        } else {
            *this << kWordLengthEscape;
            *this << length;
        }
    }
    Write(text.data(), text.size());
}

// Tries the 8-, 16- and 32-bit forms in turn, each escape leading to the next. The result counts
// characters of charSize bytes: FF FE FF 03 means three UTF-16 units, or 6 bytes.
size_t CArchive::ReadStringLength(int& charSize) {
    charSize = 1;
    uint8_t byteLength = 0;
    *this >> byteLength;
    if (byteLength < kByteLengthEscape)
        return byteLength;
    uint16_t wordLength = 0;
    *this >> wordLength;
    if (wordLength == kUnicodeMarker) {
        // UTF-16 string: its own length prefix follows, counting 16-bit characters.
        charSize = 2;
        *this >> byteLength;
        if (byteLength < kByteLengthEscape)
            return byteLength;
        *this >> wordLength;
    }
    if (wordLength < kWordLengthEscape)
        return wordLength;
    uint32_t dwordLength = 0;
    *this >> dwordLength;
    if (dwordLength == kDwordLengthEscape)
        AfxThrowArchiveException(CArchiveException::genericException, fileName,
                                 "string length beyond 32 bits");
    return dwordLength;
}

std::string CArchive::ReadString() {
    return ReadString(std::numeric_limits<size_t>::max());
}

std::string CArchive::ReadString(size_t maxLength) {
    RequireLoading();
    int charSize = 1;
    const uint64_t length = ReadStringLength(charSize);
    if (length > maxLength)
        AfxThrowArchiveException(CArchiveException::genericException, fileName,
                                 "string of " + std::to_string(length) + " characters, at most " +
                                     std::to_string(maxLength) + " allowed");
    // Computed in 64 bits because twice a 32-bit length may not fit in 32.
    const uint64_t byteCount = length * static_cast<uint64_t>(charSize);
    RequireAvailable(byteCount, "string");
    std::vector<uint8_t> bytes;
    // Each piece must arrive before the next is allocated: 150000 bytes are read as 65536, 65536
    // and 18928. An empty string skips the loop.
    while (bytes.size() < byteCount) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(byteCount - bytes.size(), kStringChunk));
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        ReadExact(bytes.data() + at, piece);
    }
    if (charSize == 2)
        return Utf16ToUtf8(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// ---- objects ----

void CArchive::AddMapEntry() {
    if (mapCount >= kMaxMapCount)
        AfxThrowArchiveException(CArchiveException::badIndex, fileName, "too many objects");
    ++mapCount;
}

// Looks the class up by the address of its descriptor. The first class gets index 1 and is stored
// in full; its next use is the single word 0x8001.
void CArchive::WriteClass(const CRuntimeClass* runtimeClass) {
    RequireStoring();
    const auto found = storeMap.find(runtimeClass);
    if (found != storeMap.end()) {
        const uint32_t index = found->second;
        if (index < kBigObjectTag) {
            *this << static_cast<uint16_t>(kClassTag | index);
        } else {
            *this << kBigObjectTag;
            *this << (kBigClassTag | index);
        }
        return;
    }
    const size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
    if (nameLength > kMaxClassNameLength)
        throw std::logic_error("class name too long for an archive");
    *this << kNewClassTag;
    *this << runtimeClass->m_wSchema;
    *this << static_cast<uint16_t>(nameLength);
    Write(runtimeClass->m_lpszClassName, nameLength);
    // Takes the current counter value as the index, so this must come before AddMapEntry moves the
    // counter on.
    storeMap.emplace(runtimeClass, mapCount);
    AddMapEntry();
}

void CArchive::WriteObject(const CObject* object) {
    RequireStoring();
    if (object == nullptr) {
        *this << kNullTag;
        return;
    }
    // Identity is the address, not the content. A stored object has to stay alive while storing
    // goes on, or another one at the same address would be written as a reference to it.
    const auto found = storeMap.find(object);
    if (found != storeMap.end()) {
        const uint32_t index = found->second;
        if (index < kBigObjectTag) {
            *this << static_cast<uint16_t>(index);
        } else {
            *this << kBigObjectTag;
            *this << index;
        }
        return;
    }
    // The class takes its number before the object. Two objects of one new class give class 1,
    // first object 2, second object 3; storing the first again writes just 0x0002.
    WriteClass(object->GetRuntimeClass());
    // Registered before Serialize runs, so an object that reaches itself through its members is
    // stored as a reference instead of recursing without end.
    storeMap.emplace(object, mapCount);
    AddMapEntry();
    // The object writes itself; the class library's serialisation takes a non-const object.
    const_cast<CObject*>(object)->Serialize(*this);
}

// Brings both tag widths to one 32-bit form with the class bit on top: the word 0x8003 becomes
// 0x80000003. It returns null only for an object reference, the null tag included; bad input
// raises an exception.
const CRuntimeClass* CArchive::ReadClassOrReference(const CRuntimeClass* requested, uint32_t* schema,
                                                    uint32_t* objectTag) {
    RequireLoading();
    uint16_t wordTag = 0;
    *this >> wordTag;
    uint32_t tag = 0;
    if (wordTag == kBigObjectTag)
        *this >> tag;
    else
        tag = (static_cast<uint32_t>(wordTag & kClassTag) << 16) | (wordTag & ~kClassTag & 0xFFFF);

    if ((tag & kBigClassTag) == 0) {
        // ReadClass passes no place for an object tag, which makes a reference an error there.
        if (objectTag == nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, fileName,
                                     "object where a class was expected");
        *objectTag = tag;
        return nullptr;
    }

    const CRuntimeClass* runtimeClass = nullptr;
    uint32_t storedSchema = 0;
    if (wordTag == kNewClassTag) {
        uint16_t schemaWord = 0;
        uint16_t nameLength = 0;
        *this >> schemaWord >> nameLength;
        if (nameLength > kMaxClassNameLength)
            AfxThrowArchiveException(CArchiveException::badClass, fileName, "class name too long");
        char name[kMaxClassNameLength + 1] = {};
        // Uses Read rather than ReadExact so that a name cut short is reported as a bad class, not
        // as the end of the file.
        if (Read(name, nameLength) != nameLength)
            AfxThrowArchiveException(CArchiveException::badClass, fileName, "class name cut short");
        runtimeClass = CRuntimeClass::FromName(std::string_view(name, nameLength));
        // A class without a factory is refused here, before ReadObject asks it to create an
        // object.
        if (runtimeClass == nullptr || runtimeClass->m_pfnCreateObject == nullptr)
            AfxThrowArchiveException(CArchiveException::badClass, fileName,
                                     "unknown class " + std::string(name, nameLength));
        if (runtimeClass->m_wSchema != schemaWord)
            AfxThrowArchiveException(
                CArchiveException::badSchema, fileName,
                "schema " + std::to_string(schemaWord) + " of " + runtimeClass->m_lpszClassName);
        storedSchema = schemaWord;
        // Takes the number that WriteClass gave this class, before the object that follows takes
        // its own.
        AddMapEntry();
        loadMap.push_back(LoadEntry{runtimeClass, nullptr});
    } else {
        const uint32_t index = tag & ~kBigClassTag;
        // Index 0 is the null object, and an entry without a class belongs to an object; neither
        // can serve as a class reference.
        if (index == 0 || index >= loadMap.size() || loadMap[index].runtimeClass == nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, fileName, "bad class reference");
        runtimeClass = loadMap[index].runtimeClass;
        // A reference carries no schema. The registered one is right because the class was
        // accepted only when its stored schema matched.
        storedSchema = runtimeClass->m_wSchema;
    }
    if (requested != nullptr && !runtimeClass->IsDerivedFrom(requested))
        AfxThrowArchiveException(CArchiveException::badClass, fileName,
                                 std::string(runtimeClass->m_lpszClassName) + " where " +
                                     requested->m_lpszClassName + " was expected");
    if (schema != nullptr)
        *schema = storedSchema;
    return runtimeClass;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, uint32_t* schema) {
    return ReadClassOrReference(requested, schema, nullptr);
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested, bool* isNew) {
    uint32_t objectTag = 0;
    const CRuntimeClass* runtimeClass = ReadClassOrReference(requested, nullptr, &objectTag);
    if (runtimeClass == nullptr) {
        if (isNew != nullptr)
            *isNew = false;
        // A slot that holds a class is no object. Slot 0 passes and yields null, which is how the
        // null tag is read.
        if (objectTag >= loadMap.size() || loadMap[objectTag].runtimeClass != nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, fileName, "bad object reference");
        CObject* object = loadMap[objectTag].object;
        // The class check in ReadClassOrReference covers only new objects, so a referenced object
        // is checked here.
        if (object != nullptr && requested != nullptr && !object->IsKindOf(requested))
            AfxThrowArchiveException(CArchiveException::badClass, fileName,
                                     "referenced object of another class");
        return object;
    }
    std::unique_ptr<CObject> object = runtimeClass->CreateObject();
    AddMapEntry();
    const size_t slot = loadMap.size();
    // Entered before Serialize, as in WriteObject, so nested objects get the following numbers and
    // may refer back to this one. Such a reference yields an object that is still being loaded.
    loadMap.push_back(LoadEntry{nullptr, object.get()});
    try {
        object->Serialize(*this);
    } catch (...) {
        // Goes by index, since nested loads may have grown the vector and moved its entries.
        loadMap[slot].object = nullptr;  // the object dies with the exception
        throw;
    }
    if (isNew != nullptr)
        *isNew = true;
    // Ownership passes to the caller here; the map keeps a plain pointer for later references.
    return object.release();
}

std::unique_ptr<CObject> CArchive::ReadOwnedObject(const CRuntimeClass* requested) {
    bool isNew = false;
    CObject* object = ReadObject(requested, &isNew);
    // Null passes although it is not new. A refused object is not deleted, as it belongs to
    // whoever loaded it first.
    if (object != nullptr && !isNew)
        AfxThrowArchiveException(CArchiveException::badIndex, fileName,
                                 "object stored twice where one owner expected");
    return std::unique_ptr<CObject>(object);
}
