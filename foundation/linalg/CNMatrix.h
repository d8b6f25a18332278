#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include "foundation/linalg/BlockSize.h"
#include "foundation/linalg/CNVector.h"
#include "platform/archive/CArchive.h"
#include "platform/io/ByteOrder.h"

// An owned heap matrix, row-major in one block with a table of row addresses: element
// (row r, column c) is data[r * cols + c]. The temporary-value rule of CNVector applies.
// Element access checks nothing.
template <typename T>
class CNMatrix {
    static_assert(sizeof(T) == 4, "stored forms hold 4-byte elements");
    static_assert(std::endian::native == std::endian::little, "blocks are stored in host order");

  public:
    CNMatrix() = default;
    CNMatrix(int cols, int rows, int temporary = 0) {
        SetSize(cols, rows);
        m_bTemporary = temporary;
    }
    CNMatrix(const CNMatrix& src, int temporary = 0) {
        m_bTemporary = src.m_bTemporary != 0 ? 1 : temporary;
        Copy(src);
    }
    virtual ~CNMatrix() { Free(); }

    CNMatrix& operator=(const CNMatrix& src) {
        Copy(src);
        return *this;
    }

    // Keeps block, table and contents when both dimensions match; a new block has undefined
    // contents. Throws std::bad_alloc for a negative dimension or a block beyond a 32-bit
    // byte count, leaving the matrix without storage.
    void SetSize(int cols, int rows) {
        if (m_pData != nullptr && (m_nCols != cols || m_nRows != rows))
            Free();
        if (m_pData != nullptr)
            return;
        const int64_t bytes = linalg_detail::BlockBytes(cols, rows);
        if (bytes < 0)
            throw std::bad_alloc();
        m_nCols = cols;
        m_nRows = rows;
        m_nBytes = static_cast<int>(bytes);
        T* data = new T[static_cast<size_t>(rows) * static_cast<size_t>(cols)];
        T** table = nullptr;
        try {
            table = new T*[static_cast<size_t>(rows)];
        } catch (...) {
            delete[] data;
            throw;
        }
        for (int r = 0; r < rows; ++r)
            table[r] = data + static_cast<size_t>(r) * static_cast<size_t>(cols);
        m_pData = data;
        m_pRows = table;
    }

    void Copy(const CNMatrix& src) {
        if (&src == this)
            return;
        if (src.m_bTemporary != 0) {
            Free();
            m_nCols = src.m_nCols;
            m_nRows = src.m_nRows;
            m_nBytes = src.m_nBytes;
            m_pData = src.m_pData;
            m_pRows = src.m_pRows;
            src.m_pData = nullptr;
            src.m_pRows = nullptr;
            src.m_bTemporary = 0;
            return;
        }
        SetSize(src.m_nCols, src.m_nRows);
        if (src.m_nBytes > 0 && src.m_pData != nullptr)
            std::memcpy(m_pData, src.m_pData, static_cast<size_t>(src.m_nBytes));
    }

    // Releases block and row table; the dimensions stay.
    void Free() {
        delete[] m_pData;
        delete[] m_pRows;
        m_pData = nullptr;
        m_pRows = nullptr;
    }

    void Fill(T value) {
        for (int r = 0; r < m_nRows; ++r) {
            T* row = m_pRows[r];
            for (int c = 0; c < m_nCols; ++c)
                row[c] = value;
        }
    }

    // Column first.
    T* ElementAt(int c, int r) { return m_pRows[r] + c; }
    const T* ElementAt(int c, int r) const { return m_pRows[r] + c; }
    T* operator[](int r) { return m_pRows[r]; }
    const T* operator[](int r) const { return m_pRows[r]; }
    // Copies v's elements to the start of row r (v must not be longer than a row).
    void SetRow(int r, const CNVector<T>& v) {
        if (v.GetByteCount() > 0)
            std::memcpy(m_pRows[r], v.GetData(), static_cast<size_t>(v.GetByteCount()));
    }

    int GetCols() const { return m_nCols; }
    int GetRows() const { return m_nRows; }
    int GetByteCount() const { return m_nBytes; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    bool IsTemporary() const { return m_bTemporary != 0; }

    // Archive form: int32 cols, int32 rows, then the elements row by row. Bad dimensions
    // and short blocks raise the archive exception as for vectors.
    void Serialize(CArchive& ar) {
        if (ar.IsStoring()) {
            if (m_pData == nullptr && m_nBytes > 0)
                throw std::logic_error("storing a matrix without storage");
            ar << static_cast<int32_t>(m_nCols) << static_cast<int32_t>(m_nRows);
            if (m_nBytes > 0)
                ar.Write(m_pData, static_cast<size_t>(m_nBytes));
            return;
        }
        int32_t cols = 0;
        int32_t rows = 0;
        ar >> cols >> rows;
        const int64_t bytes = StoredBlockBytes(cols, rows);
        if (bytes < 0)
            AfxThrowArchiveException(CArchiveException::genericException, ar.GetFileName(),
                                     "bad matrix dimensions");
        linalg_detail::ReadBlock(ar, bytes, "matrix", [&]() -> void* {
            SetSize(cols, rows);
            return m_pData;
        });
    }

    // FILE form (the same bytes); 1 on success, 0 on failure.
    int Write(std::FILE* file) const {
        uint8_t count[4];
        WriteLE32(static_cast<uint32_t>(m_nCols), count, 0);
        if (std::fwrite(count, 4, 1, file) != 1)
            return 0;
        WriteLE32(static_cast<uint32_t>(m_nRows), count, 0);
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
        const int32_t cols = static_cast<int32_t>(ReadLE32(count, 0));
        if (std::fread(count, 4, 1, file) != 1)
            return 0;
        const int32_t rows = static_cast<int32_t>(ReadLE32(count, 0));
        const int64_t bytes = StoredBlockBytes(cols, rows);
        if (bytes < 0 || !linalg_detail::FileHolds(file, bytes))
            return 0;
        SetSize(cols, rows);
        if (bytes == 0)
            return 0;
        return std::fread(m_pData, static_cast<size_t>(bytes), 1, file) == 1 ? 1 : 0;
    }

    bool operator==(const CNMatrix& other) const {
        if (m_nCols != other.m_nCols || m_nRows != other.m_nRows)
            return false;
        if (m_nBytes == 0)
            return true;
        if (m_pData == nullptr || other.m_pData == nullptr)
            return m_pData == other.m_pData;
        return std::memcmp(m_pData, other.m_pData, static_cast<size_t>(m_nBytes)) == 0;
    }

  protected:
    // The block size of stored dimensions, or -1. Rows without columns are refused too: no
    // stored byte backs the row table they would need.
    static int64_t StoredBlockBytes(int32_t cols, int32_t rows) {
        return cols == 0 && rows != 0 ? -1 : linalg_detail::BlockBytes(cols, rows);
    }

    int m_nCols = 0;
    int m_nRows = 0;
    int m_nBytes = 0;
    // Storage and flag are mutable: a temporary source gives them up even through a const
    // reference.
    mutable T* m_pData = nullptr;
    mutable T** m_pRows = nullptr;
    mutable int m_bTemporary = 0;
};

template <typename T>
void PrintTo(const CNMatrix<T>& m, std::ostream* os) {
    *os << "matrix of " << m.GetRows() << " rows x " << m.GetCols() << " cols";
    if (m.GetData() == nullptr) {
        *os << " (no storage)";
        return;
    }
    const int shownRows = m.GetRows() < 4 ? m.GetRows() : 4;
    const int shownCols = m.GetCols() < 6 ? m.GetCols() : 6;
    for (int r = 0; r < shownRows; ++r) {
        *os << "\n  [";
        for (int c = 0; c < shownCols; ++c)
            *os << (c ? ", " : "") << m[r][c];
        *os << (shownCols < m.GetCols() ? ", ...]" : "]");
    }
    if (shownRows < m.GetRows())
        *os << "\n  ...";
}
