/*
 * Pins the archive format to bytes written out by hand. Store runs a writer over a memory sink and
 * returns what it produced, ByteBuilder spells the expected bytes, and FirstDifference gives -1
 * when the two agree. Most tests then read the expected bytes back through a new archive, so
 * writer and reader are each held to the format and not just to each other. The later tests build
 * on the earlier forms: models and objects are made of the scalars, counts and class tags checked
 * on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ConformanceSupport.h"
#include "foundation/kl/CKLSubSpace.h"
#include "foundation/random/Distribution.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CRuntimeClass.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;
using conformance::FirstDifference;

// Two small serialisable classes whose bodies are one int32.
class CTestNode : public CObject {
    DECLARE_SERIAL(CTestNode)
  public:
    int32_t value = 0;
    // One function serves both directions, so a field added here has to be stored and loaded in
    // the same order.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << value;
        else
            ar >> value;
    }
};
// The 1 is the schema and appears in the stream as 01 00, followed by the length and text of the
// class name. Changing the schema or renaming the class breaks the expected bytes below.
IMPLEMENT_SERIAL(CTestNode, CObject, 1)

class CTestOther : public CObject {
    // A second class with the same body, so that only the class tag tells the two apart in a
    // stream.
    DECLARE_SERIAL(CTestOther)
  public:
    int32_t value = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << value;
        else
            ar >> value;
    }
};
IMPLEMENT_SERIAL(CTestOther, CObject, 1)

namespace {

// The archive is closed before the bytes are taken, so that whatever it still holds reaches the
// sink. The writer passed in must not close it.
Bytes Store(const std::function<void(CArchive&)>& write) {
    CMemorySink sink;
    CArchive ar(sink);
    write(ar);
    ar.Close();
    return sink.Bytes();
}

// Values follow each other without padding: 4 + 4 + 2 + 4 + 8 + 8 + 1 = 31 bytes. For instance -2
// is 0xFFFFFFFE and is stored as FE FF FF FF, and 1.5 is 0x3FF8000000000000, so its last two bytes
// are F8 3F.
TEST(ArchiveConformance, ScalarsAreLittleEndian) {
    const Bytes actual = Store([](CArchive& ar) {
        ar << int32_t(-2) << int32_t(0x12345678) << uint16_t(0xABCD) << uint32_t(0x89ABCDEFu) << 1.5 << -2.75
           << uint8_t(0x9C);
    });
    ByteBuilder b;
    b.Raw({0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xCD, 0xAB, 0x89});
    b.Raw({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0x06, 0xC0, 0x9C});
    EXPECT_EQ(FirstDifference(actual, b.bytes), -1);

    CMemorySource source(b.bytes.data(), b.bytes.size());
    CArchive ar(source);
    int32_t i1 = 0, i2 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    double d1 = 0, d2 = 0;
    uint8_t u8 = 0;
    ar >> i1 >> i2 >> u16 >> u32 >> d1 >> d2 >> u8;
    EXPECT_EQ(i1, -2);
    EXPECT_EQ(i2, 0x12345678);
    EXPECT_EQ(u16, 0xABCD);
    EXPECT_EQ(u32, 0x89ABCDEFu);
    EXPECT_EQ(d1, 1.5);
    EXPECT_EQ(d2, -2.75);
    EXPECT_EQ(u8, 0x9C);
}

// Lengths up to 254 take one byte. From 255 on, FF announces a 16-bit length, and FF FF FF a
// 32-bit one. The 16-bit form stops at 0xFFFD because 0xFFFE would give FF FE FF, the mark of a
// UTF-16 string in the next test. The cases sit on both sides of each limit.
TEST(ArchiveConformance, StringLengthForms) {
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {256, {0xFF, 0x00, 0x01}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x10005, {0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        // The running alphabet shows a lost or shifted byte, which a run of one letter would hide.
        for (size_t i = 0; i < c.length; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        if (c.length > 0)
            text[0] = '\xE9';  // 8-bit characters pass unchanged
        const Bytes actual = Store([&](CArchive& ar) { ar << text; });
        Bytes expected = c.prefix;
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(FirstDifference(actual, expected), -1) << "length " << c.length;

        CMemorySource source(expected.data(), expected.size());
        CArchive ar(source);
        EXPECT_EQ(ar.ReadString(), text) << "length " << c.length;
    }
}

// After the mark FF FE FF comes a length in the usual forms, counted in characters and not bytes:
// 03 is followed by six bytes for "Abz", and FF 2C 01 is 0x012C = 300. The text comes back with
// one byte per character. Reading the 07 afterwards proves that the whole string and nothing more
// was consumed.
TEST(ArchiveConformance, ReadsTaggedUtf16Strings) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    std::vector<uint8_t> longForm = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};  // 300 characters
    for (int i = 0; i < 300; ++i)
        longForm.insert(longForm.end(), {static_cast<uint8_t>('A' + i % 26), 0x00});
    std::string longText(300, ' ');
    for (int i = 0; i < 300; ++i)
        longText[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
    const Case cases[] = {
        {{0xFF, 0xFE, 0xFF, 0x00}, ""},
        {{0xFF, 0xFE, 0xFF, 0x03, 'A', 0x00, 'b', 0x00, 'z', 0x00}, "Abz"},
        {longForm, longText},
    };
    for (const Case& c : cases) {
        Bytes in = c.bytes;
        in.push_back(0x07);  // the next value follows the string
        CMemorySource source(in.data(), in.size());
        CArchive ar(source);
        EXPECT_EQ(ar.ReadString(), c.text);
        uint8_t next = 0;
        ar >> next;
        EXPECT_EQ(next, 0x07);
    }
}

TEST(ArchiveConformance, ShortReadsRaiseEndOfFile) {
    // Each input ends at another point: inside a scalar, inside the text of a string, and inside
    // its length, where FF promises two more bytes and only one is there.
    const Bytes cases[] = {
        {0x01, 0x02, 0x03},  // int32
        {0x05, 'a', 'b'},    // string of 5
        {0xFF, 0x00},        // string prefix cut
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CMemorySource source(cases[i].data(), cases[i].size());
        CArchive ar(source);
        try {
            if (i == 0) {
                int32_t v = 0;
                ar >> v;
            } else {
                (void)ar.ReadString();
            }
            // Reached only when the read returned normally, so a reader that fills the gap with
            // zeros fails here.
            ADD_FAILURE() << "no exception, case " << i;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << "case " << i;
        }
    }
}

// Counts have a form of their own, unlike string lengths: always at least 16 bits, with FF FF as
// the sign that a 32-bit count follows. 0xFFFF itself therefore needs the long form, while 0xFFFE
// still fits the short one.
TEST(ArchiveConformance, Counts) {
    struct Case {
        uint32_t count;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0x1234, {0x34, 0x12}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store([&](CArchive& ar) { ar.WriteCount(c.count); }), c.bytes) << c.count;
        CMemorySource source(c.bytes.data(), c.bytes.size());
        CArchive ar(source);
        EXPECT_EQ(ar.ReadCount(), c.count);
    }
}

// Classes and objects share one numbering, given out in the order of first appearance. A tag with
// the high bit set names a known class and a new object of it follows; without that bit it refers
// to an object already stored, and 0 is null. Storing a or c a second time thus costs two bytes
// and no body.
TEST(ArchiveConformance, ClassTagsAndObjectReferences) {
    CTestNode a, b, d;
    CTestOther c;
    a.value = 0x11;
    b.value = 0x22;
    c.value = 0x33;
    d.value = 0x44;
    const Bytes actual = Store([&](CArchive& ar) {
        ar << static_cast<const CObject*>(&a) << static_cast<const CObject*>(&b)
           << static_cast<const CObject*>(&a) << static_cast<const CObject*>(nullptr)
           << static_cast<const CObject*>(&c) << static_cast<const CObject*>(&d)
           << static_cast<const CObject*>(&c);
    });
    // Map indices: 1 class CTestNode, 2 a, 3 b, 4 class CTestOther, 5 c, 6 d.
    ByteBuilder e;
    e.Raw({0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00}).Text("CTestNode").LE32(0x11);  // new class, schema 1
    e.Raw({0x01, 0x80}).LE32(0x22);                                            // class 1
    e.Raw({0x02, 0x00});                                                       // object 2
    e.Raw({0x00, 0x00});                                                       // null
    e.Raw({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}).Text("CTestOther").LE32(0x33);
    // The class of d is looked up among all known classes: 0x8000 | 1 gives 01 80, although class
    // 4 was the latest one written.
    e.Raw({0x01, 0x80}).LE32(0x44);
    e.Raw({0x05, 0x00});
    EXPECT_EQ(FirstDifference(actual, e.bytes), -1);

    CMemorySource source(e.bytes.data(), e.bytes.size());
    CArchive ar(source);
    // Only newly created objects go into a unique_ptr. ra2 and rc2 are references to objects
    // already owned by ra and rc, and owning them again would delete them twice.
    std::unique_ptr<CObject> ra(ar.ReadObject(nullptr));
    std::unique_ptr<CObject> rb(ar.ReadObject(nullptr));
    CObject* ra2 = ar.ReadObject(nullptr);
    CObject* rnull = ar.ReadObject(nullptr);
    std::unique_ptr<CObject> rc(ar.ReadObject(nullptr));
    std::unique_ptr<CObject> rd(ar.ReadObject(nullptr));
    CObject* rc2 = ar.ReadObject(nullptr);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->GetRuntimeClass(), RUNTIME_CLASS(CTestNode));
    EXPECT_EQ(static_cast<CTestNode*>(ra.get())->value, 0x11);
    EXPECT_EQ(static_cast<CTestNode*>(rb.get())->value, 0x22);
    EXPECT_EQ(ra2, ra.get());
    EXPECT_EQ(rnull, nullptr);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->GetRuntimeClass(), RUNTIME_CLASS(CTestOther));
    EXPECT_EQ(static_cast<CTestOther*>(rc.get())->value, 0x33);
    EXPECT_EQ(rd->GetRuntimeClass(), RUNTIME_CLASS(CTestNode));
    EXPECT_EQ(static_cast<CTestNode*>(rd.get())->value, 0x44);
    EXPECT_EQ(rc2, rc.get());
}

// The archive form is packed, 4 + 3 * 8 = 28 bytes, and the block form is 32. Serialize and
// EncodeDistributionArchive must both give the same 28 bytes.
TEST(ArchiveConformance, DistributionArchiveAndBlockForms) {
    const SDistribution dist(3, -2.75, 1.5, 0.25);
    ByteBuilder archive;
    archive.LE32(3).Raw({0, 0, 0, 0, 0, 0, 0x06, 0xC0}).Raw({0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
    archive.Raw({0, 0, 0, 0, 0, 0, 0xD0, 0x3F});
    ASSERT_EQ(archive.bytes.size(), 28u);

    // Serialize also loads into its object, so it cannot be called on the const dist.
    SDistribution copy = dist;
    EXPECT_EQ(FirstDifference(Store([&](CArchive& ar) { copy.Serialize(ar); }), archive.bytes), -1);
    Bytes encoded(28);
    EncodeDistributionArchive(dist, encoded.data());
    EXPECT_EQ(FirstDifference(encoded, archive.bytes), -1);

    CMemorySource source(archive.bytes.data(), archive.bytes.size());
    CArchive ar(source);
    SDistribution loaded;
    loaded.Serialize(ar);
    EXPECT_EQ(loaded, dist);

    // Block form: int32 type, 4 bytes of padding, then the three doubles.
    Bytes block(32, 0xAA);
    // Bytes 4 to 7 are left out of the comparison, as their content is no part of the format. The
    // doubles start at 8 here and at 4 in the archive form.
    EncodeDistributionBlock(dist, block.data());
    const Bytes significant0(block.begin(), block.begin() + 4);
    EXPECT_EQ(significant0, (Bytes{3, 0, 0, 0}));
    const Bytes doubles(block.begin() + 8, block.end());
    EXPECT_EQ(doubles, Bytes(archive.bytes.begin() + 4, archive.bytes.end()));
    Bytes in(block);
    // Other values in the padding must not change the decoded result.
    for (int i = 4; i < 8; ++i)
        in[static_cast<size_t>(i)] = 0x5A;
    EXPECT_EQ(DecodeDistributionBlock(in.data()), dist);
}

TEST(ArchiveConformance, ShortDistributionRecordRaisesEndOfFile) {
    // 23 bytes: the type, two whole doubles and three bytes of the last one, so the failure comes
    // in the middle of a record.
    const Bytes in = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0xC0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0};
    CMemorySource source(in.data(), in.size());
    CArchive ar(source);
    SDistribution d;
    try {
        d.Serialize(ar);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

// Model D = 2, K = 1, n = 7, basis (0.5, -1), eigenvalues (3, 2, 0.25), mean (1.5, 0.5).
void FillModelA(CKLSubSpace& m) {
    m.SetDim(2);
    m.SetK(1);
    m.SetN(7);
    // The size is given as dimension, then K, but elements are addressed the other way round: the
    // first index is the basis vector and the second its component.
    m.GetBasis().SetSize(2, 1);
    m.GetBasis()[0][0] = 0.5f;
    m.GetBasis()[0][1] = -1.0f;
    // Three eigenvalues for a dimension of 2 show that the array is stored with its own count, not
    // one taken from the dimension or K.
    m.GetEigenvalues().SetSize(3);
    m.GetEigenvalues()[0] = 3.0f;
    m.GetEigenvalues()[1] = 2.0f;
    m.GetEigenvalues()[2] = 0.25f;
    m.GetMean().SetSize(2);
    m.GetMean()[0] = 1.5f;
    m.GetMean()[1] = 0.5f;
}

// The three numbers come first, then basis, eigenvalues and mean, each led by its size; the basis
// has two. Floats take 4 bytes: 12 + 16 + 16 + 12 = 56. FillModelA and these bytes must be changed
// together.
Bytes ModelAStream() {
    ByteBuilder b;
    b.LE32(2).LE32(1).LE32(7);
    b.LE32(2).LE32(1).Raw({0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF});
    b.LE32(3).Raw({0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x3E});
    b.LE32(2).Raw({0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x3F});
    return b.bytes;
}

TEST(ArchiveConformance, KLModelStreamAndFileForm) {
    CKLSubSpace model;
    FillModelA(model);
    const Bytes expected = ModelAStream();
    ASSERT_EQ(expected.size(), 56u);
    EXPECT_EQ(FirstDifference(Store([&](CArchive& ar) { model.Serialize(ar); }), expected), -1);

    const std::string path = corvel::test::OutputPath("conformance_model.kl");
    // Save gives 1 on success. The file holds the bare stream, with no header or class tag around
    // it.
    ASSERT_EQ(model.Save(path.c_str()), 1);
    EXPECT_EQ(FirstDifference(conformance::ReadFileBytes(path), expected), -1);

    CMemorySource source(expected.data(), expected.size());
    CArchive ar(source);
    CKLSubSpace loaded;
    loaded.Serialize(ar);
    EXPECT_EQ(loaded.GetDim(), 2);
    EXPECT_EQ(loaded.GetK(), 1);
    EXPECT_EQ(loaded.GetN(), 7);
    ASSERT_EQ(loaded.GetEigenvalues().GetSize(), 3);
    EXPECT_EQ(loaded.GetEigenvalues()[2], 0.25f);
    EXPECT_EQ(loaded.GetBasis()[0][1], -1.0f);
    EXPECT_EQ(loaded.GetMean()[0], 1.5f);
}

// The array writes its count in the 16-bit form and each model as an object. Only the first model
// carries the class name, 11 letters or 0B 00; the second refers back to class index 1.
TEST(ArchiveConformance, KLModelArrayIsCountThenClassTaggedModels) {
    CKLSubSpaceArray array;
    auto a = std::make_unique<CKLSubSpace>();
    FillModelA(*a);
    auto b = std::make_unique<CKLSubSpace>();
    b->SetDim(1);
    b->SetK(1);
    b->SetN(2);
    b->GetBasis().SetSize(1, 1);
    b->GetBasis()[0][0] = 2.0f;
    b->GetEigenvalues().SetSize(1);
    b->GetEigenvalues()[0] = 0.5f;
    b->GetMean().SetSize(1);
    b->GetMean()[0] = -1.0f;
    // The array takes over the models, so a and b are null from here on.
    array.Add(std::move(a));
    array.Add(std::move(b));

    ByteBuilder e;
    e.Raw({0x02, 0x00});
    e.Raw({0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}).Text("CKLSubSpace");
    const Bytes streamA = ModelAStream();
    e.bytes.insert(e.bytes.end(), streamA.begin(), streamA.end());
    e.Raw({0x01, 0x80});
    // The second model in the same order: 1, 1, 2, a 1 by 1 basis with 2.0, then one eigenvalue
    // 0.5 and one mean value -1.0.
    e.LE32(1).LE32(1).LE32(2).LE32(1).LE32(1).Raw({0x00, 0x00, 0x00, 0x40});
    e.LE32(1).Raw({0x00, 0x00, 0x00, 0x3F}).LE32(1).Raw({0x00, 0x00, 0x80, 0xBF});
    EXPECT_EQ(FirstDifference(Store([&](CArchive& ar) { array.Serialize(ar); }), e.bytes), -1);

    CMemorySource source(e.bytes.data(), e.bytes.size());
    CArchive ar(source);
    CKLSubSpaceArray loaded;
    loaded.Serialize(ar);
    ASSERT_EQ(loaded.GetSize(), 2);
    EXPECT_EQ(loaded.GetAt(0)->GetN(), 7);
    EXPECT_EQ(loaded.GetAt(1)->GetMean()[0], -1.0f);
}

}  // namespace

namespace {

// Past index 0x7FFE the class library writes the tag 0x7FFF and a uint32: the object index,
// or 0x80000000 | the class index.
TEST(ArchiveConformance, BigIndicesUseTheLongTag) {
    constexpr int kObjects = 0x7FFE;  // indices 2..0x7FFF after class CTestNode at 1
    // The archive recognises a stored object by its address, so the nodes must stay in place until
    // the references to them are written.
    std::vector<CTestNode> nodes(kObjects);
    CTestOther other;
    CTestOther other2;
    const Bytes actual = Store([&](CArchive& ar) {
        for (const CTestNode& n : nodes)
            ar << static_cast<const CObject*>(&n);
        // Element i has index i + 2, so 0x7FFC gives 0x7FFE, the last index that fits the short
        // tag. The next one equals the long mark itself and has to use the long form.
        ar << static_cast<const CObject*>(&nodes[kObjects - 2]);  // index 0x7FFE
        ar << static_cast<const CObject*>(&nodes[kObjects - 1]);  // index 0x7FFF
        ar << static_cast<const CObject*>(&other);                // class 0x8000, object 0x8001
        ar << static_cast<const CObject*>(&other2);               // class reference 0x8000
    });
    // Body: new class (6 + 9 bytes) + 4, then 0x7FFD times class reference 2 + 4.
    const size_t objectsEnd = 6 + 9 + 4 + (kObjects - 1) * 6u;
    ASSERT_GE(actual.size(), objectsEnd);
    // The second object starts right after the 19 bytes of the first and already uses the short
    // class reference.
    EXPECT_EQ((Bytes{actual[19], actual[20]}), (Bytes{0x01, 0x80}));
    ByteBuilder tail;
    tail.Raw({0xFE, 0x7F});
    tail.Raw({0xFF, 0x7F}).LE32(0x7FFF);
    // A new class is written with its name and not an index, so this tag stays the same past the
    // limit.
    tail.Raw({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}).Text("CTestOther").LE32(0);
    // 0x80000000 | 0x8000 = 0x80008000, then the body of other2.
    tail.Raw({0xFF, 0x7F}).LE32(0x80008000u).LE32(0);
    const Bytes actualTail(actual.begin() + static_cast<long>(objectsEnd), actual.end());
    EXPECT_EQ(FirstDifference(actualTail, tail.bytes), -1);

    CMemorySource source(actual.data(), actual.size());
    CArchive ar(source);
    std::vector<std::unique_ptr<CObject>> loaded;
    // The reader has to number classes and objects just as the writer did. The loaded objects are
    // kept alive because the two references that follow must return these same pointers.
    for (int i = 0; i < kObjects; ++i)
        loaded.emplace_back(ar.ReadObject(nullptr));
    EXPECT_EQ(ar.ReadObject(nullptr), loaded[kObjects - 2].get());
    EXPECT_EQ(ar.ReadObject(nullptr), loaded[kObjects - 1].get());
    std::unique_ptr<CObject> o1(ar.ReadObject(nullptr));
    std::unique_ptr<CObject> o2(ar.ReadObject(nullptr));
    ASSERT_NE(o2, nullptr);
    // The class was found through the long reference, as other2 has no class name in the stream.
    EXPECT_EQ(o2->GetRuntimeClass(), RUNTIME_CLASS(CTestOther));
}

}  // namespace
