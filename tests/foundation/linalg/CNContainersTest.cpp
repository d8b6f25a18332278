/*
 * Pins down how the vector and matrix containers own their storage and what bytes they write. The
 * ownership tests compare data pointers to tell a kept block from a copied or handed-over one; a
 * temporary flag on the source decides whether its block is taken. The storage tests compare exact
 * archive bytes, read them back, and feed in damaged counts through a memory source and a source
 * that trickles single bytes. Archive loading reports a refusal by exception, while the file form
 * reports it by returning 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNIntVector.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Callers that pass a nonzero flag rely on it surviving the return by value.
CNFloatVector Iota(int n, float start, int temporary = 0) {
    CNFloatVector v(n, temporary);
    for (int i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i);
    return v;
}

template <class T>
Bytes StoreObject(T& object) {
    CMemorySink sink;
    CArchive ar(sink);
    object.Serialize(ar);
    // The archive is closed before the sink is read, so that everything it may still buffer has
    // arrived.
    ar.Close();
    return sink.Bytes();
}

// Delivers its bytes one at a time and does not know its size, like a socket.
class CTrickleSource : public CByteSource {
  public:
    explicit CTrickleSource(Bytes data) : bytes(std::move(data)) {}
    size_t ReadSome(void* data, size_t size) override {
        // Zero means the end of the data or an empty request. Any other call delivers one byte
        // however many were asked for, so a reader has to loop until it has enough.
        if (size == 0 || position == bytes.size())
            return 0;
        *static_cast<uint8_t*>(data) = bytes[position++];
        return 1;
    }

  private:
    Bytes bytes;
    size_t position = 0;
};

TEST(CNVectorSizing, SameSizeKeepsStorageAndContents) {
    CNFloatVector v = Iota(4, 1.0f);
    const float* block = v.GetData();
    v.SetSize(4);
    EXPECT_EQ(v.GetData(), block);
    EXPECT_EQ(v[3], 4.0f);
    v.SetSize(6);
    EXPECT_EQ(v.GetSize(), 6);
    EXPECT_EQ(v.GetByteCount(), 24);
    EXPECT_FALSE(v.IsTemporary());
}

TEST(CNVectorSizing, ImpossibleSizesRaiseTheMemoryExceptionAndLeaveItUsable) {
    // The positive sizes target 32-bit byte counts: 2^29 floats take 2^31 bytes, one more than a
    // signed int holds, and 2^30 floats take 2^32, which wraps to 0.
    for (int n : {-1, 1 << 29, 1 << 30, std::numeric_limits<int>::max()}) {
        CNFloatVector v(2);
        EXPECT_THROW(v.SetSize(n), std::bad_alloc) << n;
        // The failed call has given up the old two-element block, and the vector must still accept
        // a valid size afterwards.
        EXPECT_EQ(v.GetData(), nullptr);
        v.SetSize(3);
        EXPECT_EQ(v.GetSize(), 3);
    }
    CNFloatMatrix m(2, 2);
    // 65536 times 65536 is 2^32 elements, which a 32-bit product would turn into 0.
    EXPECT_THROW(m.SetSize(0x10000, 0x10000), std::bad_alloc);
    EXPECT_THROW(m.SetSize(-1, 2), std::bad_alloc);
    EXPECT_EQ(m.GetData(), nullptr);
    m.SetSize(3, 1);
    EXPECT_EQ(m.GetByteCount(), 12);
}

TEST(CNVectorTemporary, AssignmentFromATemporaryTakesItsBlock) {
    CNFloatVector source = Iota(3, 5.0f, 1);
    ASSERT_TRUE(source.IsTemporary());
    const float* block = source.GetData();
    CNFloatVector dest(7);
    // The destination gives up its own seven elements and adopts the block. Equal pointers prove
    // that nothing was copied, and the source must end up null so that the block has a single
    // owner.
    dest = source;
    EXPECT_EQ(dest.GetData(), block);
    EXPECT_EQ(dest.GetSize(), 3);
    EXPECT_EQ(dest.GetByteCount(), 12);
    // The flag does not travel with the block on assignment; otherwise the next assignment from
    // dest would empty it.
    EXPECT_FALSE(dest.IsTemporary());
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_FALSE(source.IsTemporary());
    // The destination now stores exactly its 3 elements.
    EXPECT_EQ(StoreObject(dest).size(), 16u);
}

TEST(CNVectorTemporary, OrdinaryAssignmentCopies) {
    CNFloatVector source = Iota(3, 5.0f);
    CNFloatVector dest(3);
    const float* destBlock = dest.GetData();
    dest = source;
    EXPECT_EQ(dest.GetData(), destBlock);  // same size: storage kept
    EXPECT_NE(source.GetData(), nullptr);
    EXPECT_EQ(dest, source);
    // Self-assignment must keep the contents, so the target cannot be released before the source
    // has been read.
    dest = dest;
    EXPECT_EQ(dest, source);
}

TEST(CNVectorTemporary, CopyConstructionFollowsTheSourceFlag) {
    CNFloatVector temp = Iota(2, 1.0f, 1);
    const float* block = temp.GetData();
    // Unlike assignment, copy construction passes the flag on together with the block, and even a
    // named source is emptied.
    CNFloatVector copy(temp);
    EXPECT_TRUE(copy.IsTemporary());
    EXPECT_EQ(copy.GetData(), block);
    EXPECT_EQ(temp.GetData(), nullptr);

    CNFloatVector plain = Iota(2, 1.0f);
    // The second argument asks for a flagged copy of an ordinary vector. It gets a block of its
    // own, so the original keeps its data.
    CNFloatVector asked(plain, 1);
    EXPECT_TRUE(asked.IsTemporary());
    EXPECT_NE(asked.GetData(), plain.GetData());
}

TEST(CNVectorTemporary, OperatorChainsHandOneBlockAlong) {
    CNFloatVector temp = Iota(3, 2.0f, 1);
    const float* block = temp.GetData();
    // Each operator works in the flagged operand's block and passes it on: 2, 3, 4 become 4, 6, 8
    // and then 1, 1.5, 2. The variable temp is empty afterwards.
    CNFloatVector result((temp * 2.0f) / 4.0f);
    EXPECT_EQ(result.GetData(), block);
    EXPECT_TRUE(result.IsTemporary());
    EXPECT_EQ(temp.GetData(), nullptr);
    EXPECT_EQ(result[2], 2.0f);

    const CNFloatVector plain = Iota(3, 2.0f);
    // An unflagged operand must stay unchanged, so the result needs a new block.
    CNFloatVector scaled = plain * 2.0f;
    EXPECT_FALSE(scaled.IsTemporary());
    EXPECT_NE(scaled.GetData(), plain.GetData());
    EXPECT_EQ(plain[2], 4.0f);
    EXPECT_EQ(scaled[2], 8.0f);
}

TEST(CNMatrixTemporary, AssignmentFromATemporaryTakesBlockAndTable) {
    CNFloatMatrix source(3, 2, 1);
    source.Fill(1.5f);
    const float* block = source.GetData();
    CNFloatMatrix dest;
    dest = source;
    EXPECT_EQ(dest.GetData(), block);
    // The row table must still point into the adopted block, with row 1 starting after the three
    // floats of row 0.
    EXPECT_EQ(dest[1], block + 3);
    EXPECT_EQ(dest.GetCols(), 3);
    EXPECT_EQ(dest.GetRows(), 2);
    EXPECT_EQ(dest.GetByteCount(), 24);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_FALSE(source.IsTemporary());

    CNFloatMatrix copy;
    copy = dest;
    EXPECT_NE(copy.GetData(), dest.GetData());
    EXPECT_EQ(copy, dest);
}

TEST(CNVectorFill, ZeroOfEitherSignClearsNaNIsStored) {
    CNFloatVector v(3);
    // Negative zero compares equal to zero but has its sign bit set. Fill must store positive zero
    // for it, while NaN, which equals nothing, must be stored as given.
    v.Fill(-0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(std::signbit(v[i]));
    v.Fill(std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isnan(v[i]));
    v.Fill(0.0f);
    EXPECT_EQ(v[1], 0.0f);
    CNIntVector labels(2);
    labels.Fill(7);
    EXPECT_EQ(labels[1], 7);
}

TEST(CNMatrixAccess, ElementAtTakesTheColumnFirst) {
    CNFloatMatrix m(3, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            *m.ElementAt(c, r) = static_cast<float>(10 * r + c);
    // Rows lie one after another, so the index is row * 3 + column: 1 * 3 + 1 = 4 holds 10 * 1 + 1
    // = 11.
    EXPECT_EQ(m.GetData()[4], 11.0f);  // row 1, column 1
    EXPECT_EQ(m.GetData()[2], 2.0f);   // row 0, column 2
    EXPECT_EQ(m[1][2], 12.0f);
    // The vector is shorter than the row: two elements are replaced and the third keeps its 2.
    m.SetRow(0, Iota(2, -5.0f));
    EXPECT_EQ(m[0][0], -5.0f);
    EXPECT_EQ(m[0][1], -4.0f);
    EXPECT_EQ(m[0][2], 2.0f);
    m.Fill(9.0f);
    EXPECT_EQ(m[1][0], 9.0f);
}

// ---- stored forms ----

TEST(CNStoredForms, GoldenArchiveBytes) {
    CNFloatVector v(3);
    v[0] = 1.0f;
    v[1] = -2.0f;
    v[2] = 0.5f;
    // The count comes first as a little-endian 32-bit integer, then the raw IEEE floats: 1.0 is
    // 0x3F800000 and so appears as 0, 0, 0x80, 0x3F.
    EXPECT_EQ(StoreObject(v), (Bytes{3, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}));

    CNIntVector iv(2);
    iv[0] = -1;
    iv[1] = 258;
    EXPECT_EQ(StoreObject(iv), (Bytes{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 1, 0, 0}));

    // 3 columns, 2 rows, row by row.
    CNFloatMatrix m(3, 2);
    for (int i = 0; i < 6; ++i)
        m.GetData()[i] = static_cast<float>(i);
    const Bytes expected = {3, 0, 0, 0,    2, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0x80, 0x3F,
                            0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40, 0, 0, 0xA0, 0x40};
    EXPECT_EQ(StoreObject(m), expected);

    CNFloatMatrix noRows(4, 0);
    // A matrix without elements still stores both dimensions, so the 4 columns are not lost.
    EXPECT_EQ(StoreObject(noRows), (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CNStoredForms, ArchiveRoundTrip) {
    CNFloatVector v = Iota(5, -2.0f);
    CNFloatMatrix m(2, 3);
    for (int i = 0; i < 6; ++i)
        m.GetData()[i] = 0.25f * static_cast<float>(i);
    CMemorySink sink;
    {
        CArchive ar(sink);
        v.Serialize(ar);
        m.Serialize(ar);
        ar.Close();
    }
    CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
    CArchive ar(source);
    // Already has the stored size, so loading must fill the existing block and not allocate
    // another.
    CNFloatVector v2(5);
    const float* kept = v2.GetData();
    CNFloatMatrix m2;
    // The stored form holds only counts and elements, with nothing to mark the type, so objects
    // must be loaded in the order they were stored.
    v2.Serialize(ar);
    m2.Serialize(ar);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(v2.GetData(), kept);
    EXPECT_EQ(m2, m);
    EXPECT_EQ(m2[2][1], 1.25f);
}

struct HostileCase {
    const char* name;
    Bytes bytes;
    // Selects the loader: true reads two counts, columns then rows, and false reads a single
    // length.
    bool matrix;
};

TEST(CNStoredForms, HostileCountsAreRefusedWithTheArchiveException) {
    // Counts are little-endian. The length 0x20000000 times 4 bytes is 2^31, and 0x40000000
    // columns by 4 rows is 2^32, which wraps to 0 in 32 bits.
    const HostileCase cases[] = {
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"byte size beyond 32 bits", {0x00, 0x00, 0x00, 0x20}, false},
        {"longer than the stream", {0x00, 0x10, 0x00, 0x00, 1, 2, 3, 4}, false},
        // Within the 32-bit limit, so only the bytes that really arrive can refuse it, and
        // nothing of its 2 GB may be allocated first.
        {"largest length, few bytes", {0xFF, 0xFF, 0xFF, 0x1F, 1, 2, 3, 4}, false},
        {"block cut short", {0x03, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0}, false},
        {"count cut short", {0x03, 0}, false},
        {"negative columns", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, true},
        {"negative rows", {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, true},
        {"product wraps to zero in 32 bits", {0x00, 0x00, 0x00, 0x40, 4, 0, 0, 0}, true},
        {"product beyond 32 bits", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, true},
        {"matrix longer than the stream", {2, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4}, true},
        // No byte follows, yet the row table alone would take 16 GB.
        {"rows without columns", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, true},
    };
    for (const HostileCase& c : cases) {
        // A source that knows its size allows a count to be refused at once, while with the
        // trickle source the shortage shows only as reading goes on. Both must end in the same
        // exception type.
        for (bool knownSize : {true, false}) {
            CMemorySource memory(c.bytes.data(), c.bytes.size());
            CTrickleSource trickle(c.bytes);
            // The cast gives both branches the common base type; two unrelated derived classes
            // would not compile in one conditional expression.
            CByteSource& source = knownSize ? static_cast<CByteSource&>(memory) : trickle;
            CArchive ar(source);
            CNFloatVector v;
            CNFloatMatrix m;
            try {
                if (c.matrix)
                    m.Serialize(ar);
                else
                    v.Serialize(ar);
                // Reached only if loading succeeds. An exception of another type, such as
                // bad_alloc, is not caught below and fails the test as well.
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const CArchiveException& e) {
                EXPECT_TRUE(e.m_cause == CArchiveException::endOfFile ||
                            e.m_cause == CArchiveException::genericException)
                    << c.name;
            }
        }
    }
}

TEST(CNStoredForms, FileFormRoundTripAndFailures) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    CNFloatVector v = Iota(3, 1.0f);
    CNFloatMatrix m(2, 2);
    m.Fill(4.0f);
    EXPECT_EQ(v.Write(file), 1);
    EXPECT_EQ(m.Write(file), 1);
    // The vector takes 4 + 3 * 4 = 16 bytes and the matrix 8 + 4 * 4 = 24.
    EXPECT_EQ(std::ftell(file), 16 + 24);
    CNFloatVector empty(0);
    // The result is 0 although the count goes into the file, so 0 does not mean that nothing was
    // written.
    EXPECT_EQ(empty.Write(file), 0);

    // C requires repositioning or a flush between writing and reading on the same stream.
    std::rewind(file);
    CNFloatVector v2;
    CNFloatMatrix m2;
    EXPECT_EQ(v2.Read(file), 1);
    EXPECT_EQ(m2.Read(file), 1);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(m2, m);
    // Only the count of the empty vector is left: nothing more to read.
    EXPECT_EQ(v2.Read(file), 0);
    std::fclose(file);
}

TEST(CNStoredForms, FileFormRefusesCountsBeyondTheFile) {
    // The last entry announces two floats, which need 8 bytes, but only 4 follow.
    const Bytes cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0x20},
        {0x00, 0x10, 0x00, 0x00, 1, 2, 3, 4},
        {0x02, 0, 0, 0, 1, 2, 3, 4},
    };
    for (const Bytes& bytes : cases) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        CNFloatVector v;
        EXPECT_EQ(v.Read(file), 0);
        // Closing also deletes the file, since it came from tmpfile.
        std::fclose(file);
    }
}

}  // namespace
