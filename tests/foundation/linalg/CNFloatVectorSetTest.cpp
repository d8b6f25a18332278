/*
 * Exercises a growable set of float vectors through its public calls: slot growth, per-vector
 * labels with a filter, and the archive format. Small helpers build vectors and little-endian byte
 * strings, so expected streams are spelled out field by field and compared with what the set
 * writes into a memory sink. The load tests run the other way, from hand-made bytes through
 * CArchive into a set, for good and damaged streams. A last test covers CProgOperationStack, which
 * shares no state with the set.
 */
#include "foundation/linalg/CNFloatVectorSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/linalg/CProgOperationStack.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A nonzero temporary flag marks the vector as one whose block CNFloatVectorSet::Add may take
// over; the default of 0 gives an ordinary vector.
CNFloatVector Vec(std::initializer_list<float> values, int temporary = 0) {
    CNFloatVector v(static_cast<int>(values.size()), temporary);
    int i = 0;
    for (float x : values)
        v[i++] = x;
    return v;
}

// Low byte first, as the archive stores it. The cast to unsigned keeps the shifts well defined for
// negative values: -1 becomes FF FF FF FF.
Bytes Int32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The reference is not const because Serialize is the same call for loading and storing. The
// archive is closed before the sink is read, so that output it still holds is included.
Bytes Store(CNFloatVectorSet& set) {
    CMemorySink sink;
    CArchive ar(sink);
    set.Serialize(ar);
    ar.Close();
    return sink.Bytes();
}

// Single-precision values with the low byte first: 1.0f is 3F800000, 2.0f is 40000000 and 0.5f is
// 3F000000.
const Bytes kOne = {0, 0, 0x80, 0x3F};
const Bytes kTwo = {0, 0, 0, 0x40};
const Bytes kHalf = {0, 0, 0, 0x3F};

TEST(CNFloatVectorSet, GrowsByFiveSlots) {
    CNFloatVectorSet set;
    EXPECT_EQ(set.GetCount(), 0);
    for (int i = 0; i < 6; ++i)
        set.Add(Vec({static_cast<float>(i)}), 0);
    EXPECT_EQ(set.GetCount(), 6);
    // With the default step of five, the first Add takes the capacity from 0 to 5 and the sixth
    // from 5 to 10.
    EXPECT_EQ(set.GetCapacity(), 10);
    EXPECT_EQ(set[5][0], 5.0f);
    EXPECT_EQ(set[0][0], 0.0f);
    EXPECT_EQ(set.GetDim(), 1);
}

TEST(CNFloatVectorSet, AddTakesOverATemporaryVector) {
    CNFloatVectorSet set;
    CNFloatVector temp = Vec({1, 2, 3}, 1);
    const float* block = temp.GetData();
    set.Add(temp, 0);
    // An equal address shows that the block moved into the slot without a copy. The source is left
    // with a null pointer, so the block keeps a single owner.
    EXPECT_EQ(set[0].GetData(), block);
    EXPECT_EQ(temp.GetData(), nullptr);
}

TEST(CNFloatVectorSet, GrowByBelowOneStillMakesRoom) {
    // Regression: a grow-by of 0 used to leave the set full and the new slot outside it.
    CNFloatVectorSet set;
    set.SetGrowBy(0);
    for (int i = 0; i < 3; ++i)
        set.Add(Vec({1}), 0);
    EXPECT_EQ(set.GetCount(), 3);
    // Three adds end at capacity 3, so a step of 0 acts as a step of one.
    EXPECT_EQ(set.GetCapacity(), 3);
}

TEST(CNFloatVectorSetFilter, UnlabelledSetAndTheFirstFilter) {
    CNFloatVectorSet set;
    set.Add(Vec({1}), 7);
    set.Add(Vec({2}), 7);
    // A filter of -1 means no filter: labels stay off and the count covers both vectors.
    set.SetFilter(-1);
    EXPECT_FALSE(set.LabelsEnabled());
    EXPECT_EQ(set.GetCount(), 2);
    // The first real filter switches labels on. The 7 passed to Add was not kept while labels were
    // off, so both vectors now carry label 0 and neither passes filter 2.
    set.SetFilter(2);
    EXPECT_TRUE(set.LabelsEnabled());
    EXPECT_EQ(set.GetLabel(0), 0);
    EXPECT_EQ(set.GetCount(), 0);
    set.SetLabel(1, 2);
    EXPECT_EQ(set.GetCount(), 1);
}

TEST(CNFloatVectorSetFilter, VisitsThePassingVectors) {
    CNFloatVectorSet set;
    // Labels are enabled before the adds, so that the label given to Add is kept.
    set.EnableLabels(3);
    set.Add(Vec({10}), 1);
    set.Add(Vec({20}), 2);
    set.Add(Vec({30}), 1);
    set.SetFilter(1);
    // The search begins after the given index, so -1 starts a walk from slot 0. A result of -1
    // ends it.
    EXPECT_EQ(set.GetNextIndex(-1), 0);
    EXPECT_EQ(set.GetNextIndex(0), 2);
    EXPECT_EQ(set.GetNextIndex(2), -1);
    EXPECT_EQ(set.GetCount(), 2);
    set.Add(Vec({40}), 1);
    EXPECT_EQ(set.GetCount(), 3);

    // The position is both input and output: 2 advances to 3, the next slot labelled 1. When
    // nothing follows, a reference to slot 0 still comes back, so a loop has to test the position
    // for -1 and not the vector.
    int position = 2;
    EXPECT_EQ(set.GetNextVector(position)[0], 40.0f);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(set.GetNextVector(position)[0], 10.0f);  // past the last: slot 0
    EXPECT_EQ(position, -1);

    CNIntVector labels;
    set.GetLabels(labels);
    EXPECT_EQ(labels.GetSize(), 4);
    EXPECT_EQ(labels[1], 2);
    CNIntVector replaced(4);
    replaced.Fill(2);
    // All four labels become 2 while the filter is still 1, so the count drops to 0 although the
    // vectors remain.
    set.SetLabels(replaced, -1);
    EXPECT_EQ(set.GetCount(), 0);
}

TEST(CNFloatVectorSetStream, GoldenBytesWithoutLabels) {
    CNFloatVectorSet set;
    set.Add(Vec({1, 2, 0.5f}), 0);
    set.Add(Vec({0.5f, 0.5f, 1}), 0);
    const Bytes expected = Cat({Int32(2), Int32(1), Int32(-1), Int32(-1), Int32(5), Int32(5), Int32(0),  //
                                Int32(3), kOne, kTwo, kHalf, Int32(3), kHalf, kHalf, kOne});
    const Bytes bytes = Store(set);
    // Seven header integers take 28 bytes, and two vectors take 4 bytes of length plus 12 of data
    // each: 28 + 32 = 60.
    EXPECT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes, expected);
}

TEST(CNFloatVectorSetStream, GoldenBytesWithLabelsAndTheirRoundTrip) {
    CNFloatVectorSet set;
    set.SetGrowBy(2);
    set.EnableLabels(4);
    set.Add(Vec({1}), 3);
    set.Add(Vec({2, 2}), 1);
    set.Add(Vec({0.5f}), 3);
    set.SetFilter(3);
    EXPECT_EQ(set.GetCount(), 2);
    // Capacity 4 (two steps of two); the label of the unused slot is whatever the growth left.
    set.SetLabel(3, 9);
    // The header holds the count, class count, filter, a -1, the capacity, the grow-by step and
    // the label flag. The count is the unfiltered 3, not the 2 that GetCount reports. The label
    // block at the end has its own length, which is the capacity of 4, so unused slots are written
    // too.
    const Bytes expected = Cat({Int32(3), Int32(4), Int32(3), Int32(-1), Int32(4), Int32(2), Int32(1),  //
                                Int32(1), kOne, Int32(2), kTwo, kTwo, Int32(1), kHalf,                  //
                                Int32(4), Int32(3), Int32(1), Int32(3), Int32(9)});
    const Bytes bytes = Store(set);
    EXPECT_EQ(bytes, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    CNFloatVectorSet back;
    back.Add(Vec({7, 7, 7}), 0);  // replaced by the load
    back.Serialize(ar);
    EXPECT_EQ(back.GetCapacity(), 4);
    EXPECT_EQ(back.GetClassCount(), 4);
    EXPECT_EQ(back.GetFilter(), 3);
    EXPECT_EQ(back.GetGrowBy(), 2);
    EXPECT_TRUE(back.LabelsEnabled());
    EXPECT_EQ(back[1], Vec({2, 2}));
    EXPECT_EQ(back.GetLabel(2), 3);
    EXPECT_EQ(Store(back), bytes);
    // The filter takes effect again after loading: two of the three vectors carry label 3.
    EXPECT_EQ(back.GetCount(), 2);
}

TEST(CNFloatVectorSetStream, TaggedObjectOfItsRegisteredClass) {
    CNFloatVectorSet set;
    set.Add(Vec({2}), 0);
    CMemorySink sink;
    {
        CArchive ar(sink);
        ar << &set;
        ar.Close();
    }
    const Bytes name = {'C', 'N', 'F', 'l', 'o', 'a', 't', 'V', 'e', 'c', 't', 'o', 'r', 'S', 'e', 't'};
    // The object tag comes before the data: FFFF announces a new class, then follow schema 1 and
    // the name length 16 as 16-bit values, and the name without a terminator.
    const Bytes expected = Cat({{0xFF, 0xFF, 0x01, 0x00, 0x10, 0x00},
                                name,
                                Int32(1),
                                Int32(1),
                                Int32(-1),
                                Int32(-1),
                                Int32(5),
                                Int32(5),
                                Int32(0),
                                Int32(1),
                                kTwo});
    EXPECT_EQ(sink.Bytes(), expected);

    CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
    CArchive ar(source);
    CNFloatVectorSet* extracted = nullptr;
    ar >> extracted;
    // Extraction creates the object on the heap and the caller has to delete it.
    std::unique_ptr<CNFloatVectorSet> back(extracted);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetCount(), 1);
    EXPECT_EQ((*back)[0][0], 2.0f);
}

TEST(CNFloatVectorSetStream, DamagedStreamsAreRefusedAndLeaveAnEmptySet) {
    const auto header = [](int32_t count, int32_t capacity, int32_t labels) {
        return Cat({Int32(count), Int32(1), Int32(-1), Int32(-1), Int32(capacity), Int32(5), Int32(labels)});
    };
    struct Case {
        const char* name;
        Bytes bytes;
        CArchiveException::Cause cause;
    };
    // A complete header is 28 bytes, so 27 is one short. Sizes that contradict each other or are
    // out of range raise genericException, while plausible sizes with too few bytes behind them
    // raise endOfFile. In the last case two slots come with a label block of length 1.
    const Case cases[] = {
        {"header cut short", Bytes(27, 0), CArchiveException::endOfFile},
        {"negative count", header(-1, 5, 0), CArchiveException::genericException},
        {"count above capacity", Cat({header(2, 1, 0), Int32(0), Int32(0)}),
         CArchiveException::genericException},
        {"huge capacity", header(0, 0x7FFFFFFF, 0), CArchiveException::genericException},
        {"more vectors than bytes", header(1000, 1000, 0), CArchiveException::endOfFile},
        {"labels beyond the stream", Cat({header(0, 1000000, 1), Int32(0)}), CArchiveException::endOfFile},
        {"vector cut short", Cat({header(1, 1, 0), Int32(2), kOne}), CArchiveException::endOfFile},
        {"negative vector length", Cat({header(1, 1, 0), Int32(-4)}), CArchiveException::genericException},
        {"fewer labels than slots", Cat({header(1, 2, 1), Int32(0), Int32(1), Int32(5), Int32(0)}),
         CArchiveException::genericException},
    };
    for (const Case& c : cases) {
        CMemorySource source(c.bytes.data(), c.bytes.size());
        CArchive ar(source);
        CNFloatVectorSet set;
        // The set starts with a vector, so a count of 0 after the failed load shows that the old
        // content was dropped. The Add that follows checks that the set can still be used.
        set.Add(Vec({1}), 0);
        try {
            set.Serialize(ar);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.name;
        }
        EXPECT_EQ(set.GetCount(), 0) << c.name;
        set.Add(Vec({3}), 0);
        EXPECT_EQ(set[0][0], 3.0f) << c.name;
    }
}

TEST(CNFloatVectorSetStream, UnbackedCapacityIsCutToAFreeReserveInsteadOfAllocated) {
    // 100 million free slots and no label behind them: the header alone once took 4 GB.
    const Bytes bytes =
        Cat({Int32(1), Int32(1), Int32(-1), Int32(-1), Int32(100000000), Int32(5), Int32(0), Int32(1), kTwo});
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    CNFloatVectorSet set;
    set.Serialize(ar);
    // One stored vector plus a reserve limited to 65536 free slots replaces the capacity in the
    // header.
    EXPECT_EQ(set.GetCapacity(), 1 + 65536);
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set[0], Vec({2}));
    set.Add(Vec({3}), 0);
    EXPECT_EQ(set[1], Vec({3}));
}

TEST(CNFloatVectorSetStream, StreamThatSaysLabelsOffWithAFilterReadsLabelsAsZero) {
    const Bytes bytes = Cat({Int32(2), Int32(1), Int32(0), Int32(-1), Int32(2), Int32(5), Int32(0),  //
                             Int32(1), kOne, Int32(1), kTwo});
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    CNFloatVectorSet set;
    set.Serialize(ar);
    // The filter in this header is 0 and the label flag is off. Missing labels count as 0, so both
    // vectors pass.
    EXPECT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.GetNextIndex(0), 1);
}

TEST(CProgOperationStack, NestsAndCountsDepth) {
    CProgOperationStack stack;
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.Current(), nullptr);
    stack.Begin("KL Eig calculation", 1);
    CProgOperationInfo* inner = stack.Begin("CNFloatMatrix EigSym", 3);
    EXPECT_EQ(stack.GetDepth(), 2);
    EXPECT_EQ(stack.Current(), inner);
    EXPECT_EQ(inner->m_nCurrentStep, 0);
    EXPECT_GT(inner->m_tStartTime, 0);
    stack.SetStep(2);
    EXPECT_EQ(inner->m_nCurrentStep, 2);
    stack.End();
    ASSERT_NE(stack.Current(), nullptr);
    EXPECT_EQ(stack.Current()->m_strName, "KL Eig calculation");
    EXPECT_EQ(stack.Current()->m_nTotalSteps, 1);
    stack.End();
    // This is one End more than there were Begins. The depth still counts down, from 0 to -1,
    // while the stack has nothing left to remove.
    stack.End();
    EXPECT_EQ(stack.GetDepth(), -1);
    EXPECT_EQ(stack.RemoveHead(), nullptr);
    // With no current operation this call must simply return; the test passes by getting past it.
    stack.SetStep(1);
}

}  // namespace
