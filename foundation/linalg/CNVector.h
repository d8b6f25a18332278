#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>

#include "foundation/linalg/BlockSize.h"
#include "platform/archive/CArchive.h"
#include "platform/io/ByteOrder.h"

// An owned heap vector of 4-byte elements (float or int32) with a temporary flag: an
// assignment from a vector whose flag is set takes over its block and leaves it empty, so a
// chain of operator results hands one block along. Only the constructors that take the flag
// set it. Element access checks nothing.
template <typename T>
class CNVector {
    static_assert(sizeof(T) == 4, "stored forms hold 4-byte elements");
    static_assert(std::endian::native == std::endian::little, "blocks are stored in host order");

  public:
    CNVector() = default;
    explicit CNVector(int n, int temporary = 0) {
        SetSize(n);
        m_bTemporary = temporary;
    }
    // The copy is temporary when the source is (whose storage it then takes) or when asked.
    CNVector(const CNVector& src, int temporary = 0) {
        m_bTemporary = src.m_bTemporary != 0 ? 1 : temporary;
        Copy(src);
    }
    virtual ~CNVector() { delete[] m_pData; }

    CNVector& operator=(const CNVector& src) {
        Copy(src);
        return *this;
    }

    // Keeps block and contents when the vector already holds n elements; a new block has
    // undefined contents. Throws std::bad_alloc for a negative n or one whose block would
    // not fit a 32-bit byte count.
    void SetSize(int n) {
        if (m_pData != nullptr && m_n != n)
            Free();
        if (m_pData == nullptr) {
            const int64_t bytes = linalg_detail::BlockBytes(n);
            if (bytes < 0)
                throw std::bad_alloc();
            m_pData = new T[static_cast<size_t>(n)];
            m_n = n;
            m_nBytes = static_cast<int>(bytes);
        }
    }

    // The temporary-value rule: a temporary source hands over its block (its flag is
    // cleared, this vector's flag kept); otherwise the elements are copied.
    void Copy(const CNVector& src) {
        if (&src == this)
            return;
        if (src.m_bTemporary != 0) {
            delete[] m_pData;
            m_pData = src.m_pData;
            m_n = src.m_n;
            m_nBytes = src.m_nBytes;
            src.m_pData = nullptr;
            src.m_bTemporary = 0;
            return;
        }
        SetSize(src.m_n);
        if (src.m_nBytes > 0 && src.m_pData != nullptr)
            std::memcpy(m_pData, src.m_pData, static_cast<size_t>(src.m_nBytes));
    }

    // Releases the block; the count stays.
    void Free() {
        delete[] m_pData;
        m_pData = nullptr;
    }

    // A value equal to zero (either sign) clears the block.
    void Fill(T value) {
        if (value == T(0)) {
            if (m_nBytes > 0)
                std::memset(m_pData, 0, static_cast<size_t>(m_nBytes));
            return;
        }
        for (int i = 0; i < m_n; ++i)
            m_pData[i] = value;
    }

    T* ElementAt(int i) { return m_pData + i; }
    const T* ElementAt(int i) const { return m_pData + i; }
    T& operator[](int i) { return m_pData[i]; }
    const T& operator[](int i) const { return m_pData[i]; }
    int GetSize() const { return m_n; }
    int GetByteCount() const { return m_nBytes; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    bool IsTemporary() const { return m_bTemporary != 0; }

    // Archive form: int32 n, then the n elements. A stored count that is negative, too large
    // for a 32-bit byte count or beyond the rest of the stream, or a block cut short, raises
    // the archive exception; nothing is allocated for a refused count.
    void Serialize(CArchive& ar) {
        if (ar.IsStoring()) {
            if (m_pData == nullptr && m_nBytes > 0)
                throw std::logic_error("storing a vector without storage");
            ar << static_cast<int32_t>(m_n);
            if (m_nBytes > 0)
                ar.Write(m_pData, static_cast<size_t>(m_nBytes));
            return;
        }
        int32_t n = 0;
        ar >> n;
        const int64_t bytes = linalg_detail::BlockBytes(n);
        if (bytes < 0)
            AfxThrowArchiveException(CArchiveException::genericException, ar.GetFileName(),
                                     "bad vector length");
        linalg_detail::ReadBlock(ar, bytes, "vector", [&]() -> void* {
            SetSize(n);
            return m_pData;
        });
    }

    // FILE form (the same bytes); 1 on success, 0 on failure. A vector without elements
    // cannot be written or read in this form.
    int Write(std::FILE* file) const {
        uint8_t count[4];
        WriteLE32(static_cast<uint32_t>(m_n), count, 0);
        if (std::fwrite(count, 4, 1, file) != 1)
            return 0;
        if (m_pData == nullptr || m_nBytes <= 0)
            return 0;
        return std::fwrite(m_pData, static_cast<size_t>(m_nBytes), 1, file) == 1 ? 1 : 0;
    }
    int Read(std::FILE* file) {
        uint8_t count[4];
        if (std::fread(count, 4, 1, file) != 1)
            return 0;
        const int32_t n = static_cast<int32_t>(ReadLE32(count, 0));
        const int64_t bytes = linalg_detail::BlockBytes(n);
        if (bytes < 0 || !linalg_detail::FileHolds(file, bytes))
            return 0;
        SetSize(n);
        if (bytes == 0)
            return 0;
        return std::fread(m_pData, static_cast<size_t>(bytes), 1, file) == 1 ? 1 : 0;
    }

    // Same count and the same bits in every element.
    bool operator==(const CNVector& other) const {
        if (m_n != other.m_n)
            return false;
        if (m_n == 0)
            return true;
        if (m_pData == nullptr || other.m_pData == nullptr)
            return m_pData == other.m_pData;
        return std::memcmp(m_pData, other.m_pData, static_cast<size_t>(m_nBytes)) == 0;
    }

  protected:
    // The source of an assignment gives up its block when it is temporary, even through a
    // const reference: storage and flag are mutable.
    mutable T* m_pData = nullptr;
    int m_n = 0;
    int m_nBytes = 0;
    mutable int m_bTemporary = 0;
};

template <typename T>
void PrintTo(const CNVector<T>& v, std::ostream* os) {
    *os << "vector of " << v.GetSize();
    if (v.GetData() == nullptr) {
        *os << " (no storage)";
        return;
    }
    *os << " {";
    const int shown = v.GetSize() < 8 ? v.GetSize() : 8;
    for (int i = 0; i < shown; ++i)
        *os << (i ? ", " : "") << v[i];
    *os << (shown < v.GetSize() ? ", ...}" : "}");
}
