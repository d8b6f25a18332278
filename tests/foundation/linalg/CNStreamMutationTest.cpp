#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVectorSet.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Valid streams of every reader, then damaged copies of them: every load must either
// succeed or raise an archive exception (nothing else, not even bad_alloc), and never touch
// memory outside its buffers.
Bytes ValidStream() {
    CNFloatVectorSet set;
    set.EnableLabels(3);
    for (int i = 0; i < 4; ++i) {
        CNFloatVector v(i + 1);
        v.Fill(static_cast<float>(i));
        set.Add(v, i % 3);
    }
    set.SetFilter(1);
    CNFloatMatrix m(3, 2);
    m.Fill(2.0f);
    CNFloatVector v(2);
    v.Fill(1.0f);
    CMemorySink sink;
    CArchive ar(sink);
    ar << &set;
    m.Serialize(ar);
    v.Serialize(ar);
    ar << &set;
    ar.Close();
    return sink.Bytes();
}

// True when every read succeeded, false on an archive exception; anything else escapes.
bool LoadAll(const Bytes& bytes) {
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    try {
        std::unique_ptr<CNFloatVectorSet> set = ar.ReadOwned<CNFloatVectorSet>();
        if (set && set->GetCapacity() > 0) {
            set->GetCount();
            set->Add(CNFloatVector(1), 0);
        }
        CNFloatMatrix m;
        m.Serialize(ar);
        CNFloatVector v;
        v.Serialize(ar);
        bool isNew = false;
        CObject* again = ar.ReadObject(RUNTIME_CLASS(CNFloatVectorSet), &isNew);
        if (isNew)
            delete again;
    } catch (const CArchiveException&) {
        return false;
    }
    return true;
}

TEST(CNStreamMutation, DamagedStreamsNeverCrash) {
    const Bytes valid = ValidStream();
    ASSERT_TRUE(LoadAll(valid));
    int loaded = 0;
    int refused = 0;
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = valid;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f) {
            const size_t at = next() % bytes.size();
            bytes[at] = (next() % 3 == 0) ? 0xFF : static_cast<uint8_t>(next());
        }
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        EXPECT_NO_THROW((LoadAll(bytes) ? loaded : refused) += 1) << "round " << round;
    }
    // Both outcomes occur, so the damage reaches the readers.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
