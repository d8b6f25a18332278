#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/archive/CArchiveException.h"
#include "platform/archive/CObject.h"

class CByteSink;
class CByteSource;

// The class library's serialisation: little-endian integers and doubles, length-prefixed
// strings, counts, and class-tagged objects, over a byte sink (storing) or a byte source
// (loading). Writes are buffered until Flush or Close; reads fill a buffer of the same size.
//
// Typed extraction (>>) and strings raise the end-of-file archive exception on a short
// read; Read is the raw read and returns how many bytes it got.
class CArchive {
  public:
    enum Mode { store = 0, load = 1 };
    static constexpr size_t kDefaultBufferSize = 4096;

    // fileName only labels exceptions.
    explicit CArchive(CByteSink& sink, size_t bufferSize = kDefaultBufferSize, std::string fileName = {});
    explicit CArchive(CByteSource& source, size_t bufferSize = kDefaultBufferSize, std::string fileName = {});
    // A storing archive that was not closed flushes here; a failure is lost, so writers call
    // Close themselves.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return mode == store; }
    bool IsLoading() const { return mode == load; }
    const std::string& GetFileName() const { return fileName; }

    // Raw bytes.
    void Write(const void* data, size_t size);
    size_t Read(void* data, size_t size);
    // Reads exactly size bytes or raises the end-of-file archive exception.
    void ReadExact(void* data, size_t size);

    // Storing: hands the buffered bytes to the sink; a sink that fails raises CFileException.
    void Flush();
    void Close();

    // Bytes that a load can still deliver, when the source knows its size.
    std::optional<uint64_t> RemainingBytes() const;
    // Loading: bytes read ahead into the buffer and not yet taken.
    size_t BufferedBytes() const { return mode == load ? bufferEnd - bufferStart : 0; }
    // Raises the end-of-file archive exception when the source is known to hold fewer than
    // byteCount bytes; for checking a stored count before allocating for it.
    void RequireAvailable(uint64_t byteCount, const char* what);

    CArchive& operator<<(uint8_t value);
    CArchive& operator<<(uint16_t value);
    CArchive& operator<<(int16_t value);
    CArchive& operator<<(int32_t value);
    CArchive& operator<<(uint32_t value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(const std::string& value) {
        WriteString(value);
        return *this;
    }
    CArchive& operator<<(const char* value) {
        WriteString(value);
        return *this;
    }
    CArchive& operator<<(const CObject* object) {
        WriteObject(object);
        return *this;
    }
    CArchive& operator<<(bool) = delete;  // the width of a flag is the caller's choice
    CArchive& operator<<(char) = delete;

    CArchive& operator>>(uint8_t& value);
    CArchive& operator>>(uint16_t& value);
    CArchive& operator>>(int16_t& value);
    CArchive& operator>>(int32_t& value);
    CArchive& operator>>(uint32_t& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(std::string& value) {
        value = ReadString();
        return *this;
    }

    // Counts: a uint16 below 0xFFFF, else 0xFFFF and a uint32.
    void WriteCount(uint32_t count);
    uint32_t ReadCount();

    // Strings: the 8-bit bytes after a length prefix. Reading also accepts the UTF-16 form,
    // which it converts to UTF-8.
    void WriteString(std::string_view text);
    std::string ReadString();
    // The same for a peer's string: a stored length above maxLength characters raises the
    // generic archive exception before anything is allocated.
    std::string ReadString(size_t maxLength);

    // Objects: null, a reference to an object already in this archive, or a new object after
    // its class (a new class tag with schema and name, or a reference to a class already seen).
    void WriteObject(const CObject* object);
    void WriteClass(const CRuntimeClass* runtimeClass);
    // Loads an object that must be of class requested (or derived; null accepts any class).
    // A new object is created by its class's factory and belongs to the caller; a reference
    // returns the object loaded before, which belongs to whoever took it then; null for the
    // null tag. isNew (when given) tells which.
    CObject* ReadObject(const CRuntimeClass* requested, bool* isNew = nullptr);
    // Loads an object that the caller will own: null, or a new object of class requested.
    // A reference to an earlier object is refused (badIndex), so no object gets two owners.
    std::unique_ptr<CObject> ReadOwnedObject(const CRuntimeClass* requested);
    template <class T>
    std::unique_ptr<T> ReadOwned() {
        std::unique_ptr<CObject> object = ReadOwnedObject(T::GetThisClass());
        return std::unique_ptr<T>(static_cast<T*>(object.release()));
    }
    // The class of the next object; raises badIndex when an object reference follows.
    const CRuntimeClass* ReadClass(const CRuntimeClass* requested, uint32_t* schema = nullptr);

  private:
    struct LoadEntry {
        const CRuntimeClass* runtimeClass = nullptr;  // set for a class entry
        CObject* object = nullptr;                    // set for an object entry (null: the null tag)
    };

    // Reads the tag of an object: a class (returned) or an object reference (in *objectTag).
    const CRuntimeClass* ReadClassOrReference(const CRuntimeClass* requested, uint32_t* schema,
                                              uint32_t* objectTag);
    void AddMapEntry();
    void RequireStoring() const;
    void RequireLoading() const;
    void FlushBuffer();
    template <size_t N>
    void ReadBytes(uint8_t (&bytes)[N]);
    size_t ReadStringLength(int& charSize);

    Mode mode;
    CByteSink* sink = nullptr;
    CByteSource* source = nullptr;
    std::string fileName;
    std::vector<uint8_t> buffer;
    size_t bufferStart = 0;  // loading: first unread byte
    size_t bufferEnd = 0;    // loading: end of the bytes read ahead; storing: bytes buffered
    bool closed = false;

    // One counter for classes and objects; 0 stands for the null object.
    uint32_t mapCount = 1;
    std::unordered_map<const void*, uint32_t> storeMap;
    std::vector<LoadEntry> loadMap;
};
