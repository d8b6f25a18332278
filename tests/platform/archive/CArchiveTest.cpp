/*
 * Pins down the byte format of CArchive and its behaviour on damaged or short input. Most tests
 * store values through Store into memory, compare the bytes with a literal sequence, then load
 * them back through a CMemorySource. LoadCause turns a failed load into its exception cause, so
 * refusals can be compared as values. Object tests depend on one running index shared by classes
 * and objects, which must advance identically while storing and loading. The stream tests use
 * small buffers, trickling sources, failing sinks and real files.
 */
#include "platform/archive/CArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/archive/CArchiveException.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CFileException.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small serialisable class for the object tags.
class CTestPoint : public CObject {
    DECLARE_SERIAL(CTestPoint)
  public:
    // Loading creates the object empty and then fills it through Serialize, so a default
    // constructor is needed.
    CTestPoint() = default;
    CTestPoint(int32_t px, int32_t py) : x(px), y(py) {}
    // Both branches must keep the same field order. The body is 8 bytes, x and then y, and the
    // literal sequences below rely on that.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << x << y;
        else
            ar >> x >> y;
    }
    int32_t x = 0;
    int32_t y = 0;
};

// A class of another family, for the kind-of checks.
class CTestLabel : public CObject {
    DECLARE_SERIAL(CTestLabel)
  public:
    // The body is one length-prefixed string, so its size varies: "hi" takes 3 bytes and an empty
    // text takes one.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << text;
        else
            ar >> text;
    }
    std::string text;
};

// The last argument is the schema number. It is written after the new-class mark as 01 00, and a
// stream carrying another number is refused with badSchema.
IMPLEMENT_SERIAL(CTestPoint, CObject, 1)
IMPLEMENT_SERIAL(CTestLabel, CObject, 1)

// Delivers its bytes a few at a time and does not know its size, like a socket.
class CTrickleSource : public CByteSource {
  public:
    CTrickleSource(Bytes data, size_t step) : bytes(std::move(data)), chunk(step) {}
    // Hands out at most chunk bytes per call, fewer near the end, and 0 once everything is
    // delivered. With 9 bytes and a chunk of 3 the calls return 3, 3, 3 and then 0, so a caller
    // that needs more must keep asking.
    size_t ReadSome(void* data, size_t size) override {
        const size_t take = std::min({size, chunk, bytes.size() - position});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), take, static_cast<uint8_t*>(data));
        position += take;
        return take;
    }

  private:
    Bytes bytes;
    size_t chunk;
    // Never passes bytes.size(), which keeps the unsigned subtraction in ReadSome from wrapping.
    size_t position = 0;
};

// Runs fn on a storing archive and returns what reached the sink. The archive is closed, and its
// scope left, before the bytes are taken, so nothing is still waiting in its buffer. A small
// bufferSize forces data through the buffer many times.
template <class Fn>
Bytes Store(Fn fn, size_t bufferSize = CArchive::kDefaultBufferSize) {
    CMemorySink sink;
    {
        CArchive ar(sink, bufferSize);
        fn(ar);
        ar.Close();
    }
    return sink.Bytes();
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Returns none when fn completes. Only archive exceptions are translated; another type leaves the
// function and fails the test. fn is a plain function pointer, so the lambdas passed here cannot
// capture.
CArchiveException::Cause LoadCause(const Bytes& bytes, void (*fn)(CArchive&)) {
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    try {
        fn(ar);
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

// The 25 bytes are the values one after another with no padding. 1.0 is 0x3FF0000000000000, so its
// last two bytes are F0 3F, and 1.5f is 0x3FC00000, stored as 00 00 C0 3F.
TEST(CArchiveValues, AreLittleEndianAndRoundTrip) {
    const Bytes bytes = Store([](CArchive& ar) {
        ar << int32_t{-2} << uint16_t{0x1234} << uint32_t{0xA1B2C3D4u} << 1.0 << uint8_t{0x7F} << 1.5f
           << int16_t{-3};
    });
    const Bytes expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0,    0,   0,
                            0,    0,    0,    0xF0, 0x3F, 0x7F, 0,    0,    0xC0, 0x3F, 0xFD, 0xFF};
    EXPECT_EQ(bytes, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    int32_t i = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    double x = 0;
    uint8_t b = 0;
    float f = 0;
    int16_t s = 0;
    ar >> i >> w >> d >> x >> b >> f >> s;
    EXPECT_EQ(i, -2);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0xA1B2C3D4u);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(s, -3);
}

// The first two inputs are one byte short of the type being read, 3 of 4 and 7 of 8. The third is
// empty, so even a single byte fails.
TEST(CArchiveValues, ShortReadRaisesEndOfFile) {
    EXPECT_EQ(LoadCause({1, 2, 3},
                        [](CArchive& ar) {
                            int32_t v;
                            ar >> v;
                        }),
              CArchiveException::endOfFile);
    EXPECT_EQ(LoadCause({1, 2, 3, 4, 5, 6, 7},
                        [](CArchive& ar) {
                            double v;
                            ar >> v;
                        }),
              CArchiveException::endOfFile);
    EXPECT_EQ(LoadCause({},
                        [](CArchive& ar) {
                            uint8_t v;
                            ar >> v;
                        }),
              CArchiveException::endOfFile);
}

TEST(CArchiveValues, RawReadReturnsWhatTheStreamHas) {
    const Bytes bytes = {1, 2, 3};
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    uint8_t out[8] = {};
    // Read reports a short count instead of raising endOfFile as the >> operators do: 3 of the 8
    // requested bytes, then 0 at the end.
    EXPECT_EQ(ar.Read(out, 8), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(ar.Read(out, 8), 0u);
}

// A null pointer is acceptable when the size is 0. The byte 9 that follows shows that neither the
// zero-size write nor the zero-size reads moved the stream.
TEST(CArchiveValues, EmptyRawBlocksWithoutStorageMoveNothing) {
    const std::vector<uint8_t> empty;  // data() is null
    const Bytes bytes = Store([&](CArchive& ar) {
        ar.Write(empty.data(), 0);
        ar << uint8_t{9};
    });
    EXPECT_EQ(bytes, Bytes{9});
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    ar.ReadExact(nullptr, 0);
    EXPECT_EQ(ar.Read(nullptr, 0), 0u);
    uint8_t value = 0;
    ar >> value;
    EXPECT_EQ(value, 9);
}

TEST(CArchiveValues, WritingToALoadingArchiveIsRefused) {
    const Bytes bytes = {1, 2, 3, 4};
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    try {
        ar << int32_t{1};
        // Reached only when the insertion did not throw; without it a missing exception would let
        // the test pass.
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
}

struct PrefixCase {
    const char* name;
    uint32_t length;
    // The exact bytes expected in front of the characters.
    Bytes prefix;
};

class CArchiveStringPrefix : public testing::TestWithParam<PrefixCase> {};

// The text cycles through the alphabet, so lost or shifted characters show up in the comparison.
// Zero remaining bytes afterwards proves that the reader consumed the prefix and the text exactly.
TEST_P(CArchiveStringPrefix, WritesThePrefixAndReadsItBack) {
    const PrefixCase& c = GetParam();
    std::string text(c.length, 'a');
    for (uint32_t i = 0; i < c.length; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    const Bytes bytes = Store([&](CArchive& ar) { ar << text; });
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())), c.prefix);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    std::string back;
    ar >> back;
    EXPECT_EQ(back, text);
    EXPECT_EQ(ar.RemainingBytes(), 0u);
}

// Lengths up to 254 take one byte. 0xFF announces a word, and the word 0xFFFF announces a dword.
// The word form stops at 0xFFFD because 0xFFFE after 0xFF marks UTF-16 text, so 0xFFFE itself
// needs the dword form. 70000 is 0x11170, stored as 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CArchiveStringPrefix,
    testing::Values(PrefixCase{"Empty", 0, {0x00}}, PrefixCase{"Three", 3, {0x03}},
                    PrefixCase{"Max1Byte", 254, {0xFE}}, PrefixCase{"First2Byte", 255, {0xFF, 0xFF, 0x00}},
                    PrefixCase{"Max2Byte", 0xFFFD, {0xFF, 0xFD, 0xFF}},
                    PrefixCase{"First4Byte", 0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                    PrefixCase{"Large", 70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}),
    [](const testing::TestParamInfo<PrefixCase>& p) { return p.param.name; });

TEST(CArchiveStrings, GoldenShortString) {
    EXPECT_EQ(Store([](CArchive& ar) { ar << "abc"; }), (Bytes{0x03, 'a', 'b', 'c'}));
}

// The mark FF FE FF is followed by an ordinary length, which counts 16-bit units and not bytes or
// characters. The short case has 5 units in 10 bytes but only 4 characters, since the clef takes
// two units. A surrogate without its partner becomes the replacement character U+FFFD, EF BF BD in
// UTF-8.
TEST(CArchiveStrings, ReadsTheUtf16FormAsUtf8) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    // "h", e acute, the euro sign, then G clef as a surrogate pair.
    const Bytes units = {'h', 0, 0xE9, 0, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD};
    // 300 is 0x12C, which gives the 2C 01 in the word and dword prefixes below.
    std::string longText;
    Bytes longUnits;
    for (int i = 0; i < 300; ++i) {
        longText += 'x';
        longUnits.push_back('x');
        longUnits.push_back(0);
    }
    const Case cases[] = {
        {"short prefix", Cat({{0xFF, 0xFE, 0xFF, 0x05}, units}), "h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {"word prefix", Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, longUnits}), longText},
        {"dword prefix", Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00}, longUnits}),
         longText},
        {"lone surrogate", {0xFF, 0xFE, 0xFF, 0x01, 0x00, 0xD8}, "\xEF\xBF\xBD"},
        {"empty", {0xFF, 0xFE, 0xFF, 0x00}, ""},
    };
    for (const Case& c : cases) {
        CMemorySource source(c.bytes.data(), c.bytes.size());
        CArchive ar(source);
        EXPECT_EQ(ar.ReadString(), c.expected) << c.name;
        EXPECT_EQ(ar.RemainingBytes(), 0u) << c.name;
    }
}

// The announced length is compared with what the source still holds, so a 4 GB claim backed by one
// byte must not lead to a 4 GB allocation.
TEST(CArchiveStrings, LengthBeyondTheStreamIsRefusedBeforeReading) {
    const Bytes cases[] = {
        {0x05, 'a', 'b'},
        {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a'},  // almost 4 GB
        {0xFF, 0xFE, 0xFF, 0x02, 'a', 0, 'b'},            // UTF-16: 4 bytes needed
        {0xFF, 0xFF},                                     // prefix cut short
    };
    for (const Bytes& bytes : cases) {
        EXPECT_EQ(LoadCause(bytes, [](CArchive& ar) { ar.ReadString(); }), CArchiveException::endOfFile);
    }
    // The dword 0xFFFFFFFF is rejected as a length in itself, which is why the cause is
    // genericException and not endOfFile.
    EXPECT_EQ(LoadCause({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](CArchive& ar) { ar.ReadString(); }),
              CArchiveException::genericException);
}

// The chunk of 3 spreads the 7-byte prefix over three reads. The prefix announces 0x7FFFFFFE
// characters, but only two follow.
TEST(CArchiveStrings, HostileLengthOverAStreamOfUnknownSizeEndsAtItsEnd) {
    // No size to check against: the reader takes what arrives and stops at the end.
    CTrickleSource source({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 'a', 'b'}, 3);
    CArchive ar(source);
    try {
        ar.ReadString();
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

// Both sources hold far fewer characters than announced. Getting genericException instead of
// endOfFile therefore shows that the limit was applied before the text was read.
TEST(CArchiveStrings, ABoundedReadRefusesALongerLengthBeforeReadingIt) {
    // 300 characters announced through the word form, 4 GB through the dword form.
    CTrickleSource wordForm({0xFF, 0x2C, 0x01, 'a'}, 4);
    CTrickleSource dwordForm({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a'}, 8);
    for (CTrickleSource* source : {&wordForm, &dwordForm}) {
        CArchive ar(*source);
        try {
            ar.ReadString(299);
            FAIL() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
    }
    // The limit is inclusive: 3 characters pass a limit of 3, while 300 fail a limit of 299 above.
    const Bytes exact = {0x03, 'a', 'b', 'c'};
    CMemorySource source(exact.data(), exact.size());
    CArchive ar(source);
    EXPECT_EQ(ar.ReadString(3), "abc");
}

// An empty file name turns into "an unnamed file" in the text. The third constructor argument,
// "rule", must not appear in the user's message.
TEST(CArchiveMessages, AreTheClassLibraryTextsNamingTheFile) {
    const struct {
        CArchiveException::Cause cause;
        const char* fileName;
        const char* message;
    } archiveCases[] = {
        {CArchiveException::endOfFile, "", "Attempted to access an unnamed file past its end."},
        {CArchiveException::genericException, "",
         "An unknown error occurred while accessing an unnamed file."},
        {CArchiveException::badSchema, "a.cvb", "a.cvb contains an incorrect schema."},
        {CArchiveException::badClass, "a.cvb", "a.cvb contained an unexpected object."},
        {CArchiveException::badIndex, "a.cvb", "a.cvb has a bad format."},
    };
    for (const auto& c : archiveCases) {
        std::string message;
        EXPECT_TRUE(CArchiveException(c.cause, c.fileName, "rule").GetErrorMessage(message));
        EXPECT_EQ(message, c.message);
    }
    const struct {
        CFileException::Cause cause;
        const char* fileName;
        const char* message;
    } fileCases[] = {
        {CFileException::genericException, "", "An unknown error occurred while accessing an unnamed file."},
        {CFileException::fileNotFound, "/tmp/x.bmp", "/tmp/x.bmp was not found."},
        {CFileException::accessDenied, "/tmp/x.bmp", "Access to /tmp/x.bmp was denied."},
        {CFileException::diskFull, "/tmp/x.bmp", "Disk full while accessing /tmp/x.bmp."},
    };
    for (const auto& c : fileCases) {
        std::string message;
        EXPECT_TRUE(CFileException(c.cause, 0, c.fileName).GetErrorMessage(message));
        EXPECT_EQ(message, c.message);
    }
}

// Counts have no one-byte form, unlike string lengths. The word 0xFFFF is the escape, so the
// largest count in the short form is 0xFFFE and 0xFFFF already takes six bytes.
TEST(CArchiveCounts, UseAWordOrTheEscapedDword) {
    EXPECT_EQ(Store([](CArchive& ar) { ar.WriteCount(2); }), (Bytes{0x02, 0x00}));
    EXPECT_EQ(Store([](CArchive& ar) { ar.WriteCount(0xFFFE); }), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(Store([](CArchive& ar) { ar.WriteCount(0xFFFF); }),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    for (uint32_t count : {0u, 7u, 0xFFFEu, 0xFFFFu, 0x12345678u}) {
        const Bytes bytes = Store([&](CArchive& ar) { ar.WriteCount(count); });
        CMemorySource source(bytes.data(), bytes.size());
        CArchive ar(source);
        EXPECT_EQ(ar.ReadCount(), count);
    }
}

// ---- objects ----

const Bytes kPointClass = Cat({{0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}, Str("CTestPoint")});

// kPointClass is 16 bytes: the new-class mark FF FF, schema 01 00, name length 0A 00, and ten
// characters with no terminator. The object's body follows directly, with no length of its own.
TEST(CArchiveObjects, NewClassTagThenSchemaNameAndBody) {
    CTestPoint p(5, -1);
    const Bytes bytes = Store([&](CArchive& ar) { ar << &p; });
    EXPECT_EQ(bytes, Cat({kPointClass, {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}));
}

TEST(CArchiveObjects, ArrayOfTwoUsesAClassReferenceForTheSecond) {
    // An owning array stores its count and then each element as a tagged object: the class
    // gets index 1, the first object 2, so the second object refers to class 1 (0x8001).
    CTestPoint a(1, 2);
    CTestPoint b(3, 4);
    const Bytes bytes = Store([&](CArchive& ar) {
        ar.WriteCount(2);
        ar << &a << &b;
    });
    const Bytes expected =
        Cat({{0x02, 0x00}, kPointClass, {1, 0, 0, 0, 2, 0, 0, 0}, {0x01, 0x80}, {3, 0, 0, 0, 4, 0, 0, 0}});
    EXPECT_EQ(bytes, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    ASSERT_EQ(ar.ReadCount(), 2u);
    // The second tag names a class and not an object, so it produces a new object. Each result can
    // therefore have its own owner.
    std::unique_ptr<CTestPoint> first = ar.ReadOwned<CTestPoint>();
    std::unique_ptr<CTestPoint> second = ar.ReadOwned<CTestPoint>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x, 1);
    EXPECT_EQ(first->y, 2);
    EXPECT_EQ(second->x, 3);
    EXPECT_EQ(second->y, 4);
}

// A null pointer is the tag 00 00 and uses up no index. The second time p and l are stored, only
// their object indexes 2 and 4 are written, with no body.
TEST(CArchiveObjects, NullAndRepeatedObjectsUseObjectTags) {
    // Counter: class CTestPoint 1, object p 2, class CTestLabel 3, object l 4.
    CTestPoint p(7, 8);
    CTestLabel l;
    l.text = "hi";
    const Bytes bytes =
        Store([&](CArchive& ar) { ar << static_cast<const CObject*>(nullptr) << &p << &l << &p << &l; });
    const Bytes expected = Cat({{0x00, 0x00},
                                kPointClass,
                                {7, 0, 0, 0, 8, 0, 0, 0},
                                {0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00},
                                Str("CTestLabel"),
                                {0x02, 'h', 'i'},
                                {0x02, 0x00},
                                {0x04, 0x00}});
    EXPECT_EQ(bytes, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    // Starts as true so that the check after the null read proves it was cleared.
    bool isNew = true;
    EXPECT_EQ(ar.ReadObject(nullptr, &isNew), nullptr);
    EXPECT_FALSE(isNew);
    // ReadObject returns a raw pointer, and the caller owns it only when isNew is true. Passing a
    // class restricts what is accepted; nullptr accepts any class.
    std::unique_ptr<CObject> point(ar.ReadObject(RUNTIME_CLASS(CTestPoint), &isNew));
    EXPECT_TRUE(isNew);
    std::unique_ptr<CObject> label(ar.ReadObject(nullptr, &isNew));
    ASSERT_TRUE(label->IsKindOf(RUNTIME_CLASS(CTestLabel)));
    EXPECT_EQ(static_cast<CTestLabel*>(label.get())->text, "hi");
    // The result is the same address as before and is only compared. Wrapping it in another
    // unique_ptr would delete the point twice.
    EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CTestPoint), &isNew), point.get());
    EXPECT_FALSE(isNew);
    // A reference where an owned object is wanted would give the object two owners.
    try {
        // The next tag is 0x0004, the reference to the label that is already owned.
        ar.ReadOwnedObject(nullptr);
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
}

// Indexes are checked for kind as well as range: 0x8002 asks for a class at the index of an
// object, and 0x0001 asks for an object at the index of a class. A damaged class name counts as
// badClass even when the stream ends inside it, while a cut tag or body counts as endOfFile.
TEST(CArchiveObjects, BadTagsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        CArchiveException::Cause cause;
    };
    const Case cases[] = {
        {"unknown class", Cat({{0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}, Str("CNope")}),
         CArchiveException::badClass},
        {"class without factory", Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00}, Str("CObject")}),
         CArchiveException::badClass},
        {"wrong schema", Cat({{0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00}, Str("CTestPoint")}),
         CArchiveException::badSchema},
        {"name too long", {0xFF, 0xFF, 0x01, 0x00, 0x40, 0x00}, CArchiveException::badClass},
        {"name cut short", Cat({{0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}, Str("CTest")}),
         CArchiveException::badClass},
        {"class reference to nothing", {0x01, 0x80}, CArchiveException::badIndex},
        {"class reference zero", {0x00, 0x80}, CArchiveException::badIndex},
        {"object reference to nothing", {0x05, 0x00}, CArchiveException::badIndex},
        {"big object reference", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, CArchiveException::badIndex},
        {"class reference to an object", Cat({kPointClass, {1, 0, 0, 0, 2, 0, 0, 0}, {0x02, 0x80}}),
         CArchiveException::badIndex},
        {"object reference to a class", Cat({kPointClass, {1, 0, 0, 0, 2, 0, 0, 0}, {0x01, 0x00}}),
         CArchiveException::badIndex},
        {"body cut short", Cat({kPointClass, {1, 0, 0}}), CArchiveException::endOfFile},
        {"tag cut short", {0xFF}, CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadCause(c.bytes,
                            [](CArchive& ar) {
                                // Two reads are needed because some cases begin with a valid
                                // object and go wrong at the second tag. The others throw on the
                                // first pass. The object that loads is deleted at once.
                                for (int i = 0; i < 2; ++i)
                                    delete ar.ReadOwnedObject(nullptr).release();
                            }),
                  c.cause)
            << c.name;
    }
}

// The stream itself is valid; only the requested class does not match.
TEST(CArchiveObjects, ObjectOfAnotherClassIsRefused) {
    CTestLabel l;
    const Bytes bytes = Store([&](CArchive& ar) { ar << &l; });
    EXPECT_EQ(LoadCause(bytes, [](CArchive& ar) { ar.ReadOwned<CTestPoint>(); }),
              CArchiveException::badClass);
}

TEST(CArchiveObjects, BigIndexesUseTheEscapedForms) {
    // Class 1, objects 2 .. 0x8001: the later indexes no longer fit a tag word.
    std::vector<CTestPoint> points(0x8000);
    CTestLabel l1;
    CTestLabel l2;
    const Bytes bytes = Store([&](CArchive& ar) {
        for (const CTestPoint& p : points)
            ar << &p;
        // Object 2 still fits a plain word. The last point is 0x8001, past the largest plain index
        // 0x7FFE, so it becomes FF 7F and a dword. l1 and l2 have equal contents but are separate
        // objects: the second reuses the class and still gets a body.
        ar << &points[0] << &points.back() << &l1 << &l2;
    });
    // The first point takes 16 + 8 bytes, and each later one a 2-byte class reference plus 8. That
    // makes 24 + 32767 * 10 = 327694 bytes before the tail.
    const size_t objectsEnd = kPointClass.size() + 8 + (points.size() - 1) * 10;
    const Bytes tail(bytes.begin() + static_cast<std::ptrdiff_t>(objectsEnd), bytes.end());
    // Label class 0x8002, label objects 0x8003 and 0x8004.
    const Bytes expected = Cat({{0x02, 0x00},
                                {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00},
                                {0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00},
                                Str("CTestLabel"),
                                {0x00},
                                {0xFF, 0x7F, 0x02, 0x80, 0x00, 0x80},
                                {0x00}});
    EXPECT_EQ(tail, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    std::vector<std::unique_ptr<CObject>> loaded;
    for (size_t i = 0; i < points.size(); ++i)
        loaded.emplace_back(ar.ReadObject(nullptr));
    // The two references return objects already held in loaded, so they are compared by address
    // and not stored there again.
    EXPECT_EQ(ar.ReadObject(nullptr), loaded[0].get());
    EXPECT_EQ(ar.ReadObject(nullptr), loaded.back().get());
    EXPECT_TRUE(ar.ReadOwned<CTestLabel>());
    EXPECT_TRUE(ar.ReadOwned<CTestLabel>());
}

TEST(CArchiveObjects, EscapedTagsBeyond0x7FFF) {
    // Written by hand: the escaped class reference 0x7FFF, 0x80000001 and the escaped
    // object reference 0x7FFF, 2.
    const Bytes bytes = Cat({kPointClass,
                             {9, 0, 0, 0, 9, 0, 0, 0},
                             {0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80},
                             {1, 0, 0, 0, 1, 0, 0, 0},
                             {0xFF, 0x7F, 0x02, 0x00, 0x00, 0x00}});
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    // The indexes are 1 for the class, 2 for a and 3 for b. In the dword the top bit marks a class
    // reference, so 0x80000001 is class 1 and 2 is object a. Small indexes are accepted in the
    // escaped form even though the writer would use a plain word.
    std::unique_ptr<CObject> a(ar.ReadObject(nullptr));
    std::unique_ptr<CObject> b(ar.ReadObject(nullptr));
    ASSERT_TRUE(b->IsKindOf(RUNTIME_CLASS(CTestPoint)));
    EXPECT_EQ(static_cast<CTestPoint*>(b.get())->x, 1);
    EXPECT_EQ(ar.ReadObject(nullptr), a.get());
}

// Loads thousands of altered copies of one valid stream. The third object in it is a repeat of the
// first, so damage can also hit an object reference.
TEST(CArchiveObjects, DamagedStreamsNeverCrash) {
    CTestPoint a(1, 2);
    CTestLabel l;
    l.text = std::string(300, 'x');
    CTestLabel last;
    last.text = "last";
    const Bytes valid = Store([&](CArchive& ar) {
        ar.WriteCount(3);
        ar << &a << &l << &a << "text" << &last;
    });
    // A fixed seed makes each run produce the same damage, so a round number in a failure message
    // can be reproduced.
    uint32_t state = 99;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of this kind of generator repeat with short periods, and the callers take
        // small remainders, so the lowest eight are dropped.
        return state >> 8;
    };
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = valid;
        // Between one and three bytes are overwritten. Half of the writes use 0xFF, the byte that
        // begins the escaped forms of lengths, counts and tags, so those paths are reached often.
        for (int f = 0; f < 1 + static_cast<int>(next() % 3); ++f)
            bytes[next() % bytes.size()] = (next() % 2 == 0) ? 0xFF : static_cast<uint8_t>(next());
        // About a quarter of the rounds also lose their end, possibly down to an empty stream.
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        CMemorySource source(bytes.data(), bytes.size());
        CArchive ar(source);
        // Declared outside the load so that objects read before an exception are still freed at
        // the end of the round.
        std::vector<std::unique_ptr<CObject>> owned;
        // Success or an archive exception, nothing else (not even bad_alloc).
        const auto load = [&] {
            try {
                ar.ReadCount();
                for (int i = 0; i < 3; ++i) {
                    bool isNew = false;
                    CObject* object = ar.ReadObject(nullptr, &isNew);
                    // A null or a repeated reference must not be added, or the same object would
                    // be deleted twice.
                    if (isNew)
                        owned.emplace_back(object);
                }
                ar.ReadString();
                owned.push_back(ar.ReadOwnedObject(RUNTIME_CLASS(CTestLabel)));
            } catch (const CArchiveException&) {
                return false;
            }
            return true;
        };
        // The conditional selects which counter is incremented. An exception of another type
        // escapes load and is reported with its round.
        EXPECT_NO_THROW((load() ? loaded : refused) += 1) << "round " << round;
    }
    // Both outcomes have to occur; otherwise the damage would be too heavy or too light to test
    // anything.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// ---- streams ----

TEST(CArchiveStreams, LargeWritesPassTheBufferInOrder) {
    // Neighbouring bytes differ by 7 modulo 256, so a lost, doubled or shifted byte shows up in
    // the comparison.
    Bytes big(10000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    const Bytes bytes = Store(
        [&](CArchive& ar) {
            // One byte goes in first, so the large block starts with the 16-byte buffer partly
            // filled. The values before and after it reveal any change of order.
            ar << uint8_t{1};
            ar.Write(big.data(), big.size());
            ar << int32_t{-1};
        },
        16);
    ASSERT_EQ(bytes.size(), 1 + big.size() + 4);
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.end() - 4), big);

    // A chunk of 5 does not divide the 16-byte buffer, so reads must be pieced together from
    // uneven deliveries.
    CTrickleSource source(bytes, 5);
    CArchive ar(source, 16);
    uint8_t first = 0;
    ar >> first;
    Bytes back(big.size());
    ar.ReadExact(back.data(), back.size());
    int32_t last = 0;
    ar >> last;
    EXPECT_EQ(back, big);
    EXPECT_EQ(last, -1);
    // No value means that the size is unknown, which is different from 0 bytes remaining.
    EXPECT_FALSE(ar.RemainingBytes().has_value());
}

// The loop stores 400 bytes, more than the largest limit. The 64-byte buffer can delay the failure
// past the insertion that caused it, so the loop and Close are both inside the checked block.
TEST(CArchiveStreams, AFailingSinkRaisesAFileException) {
    for (size_t limit : {0u, 3u, 100u}) {
        CFailingSink sink(limit);
        CArchive ar(sink, 64);
        EXPECT_THROW(
            {
                for (int i = 0; i < 100; ++i)
                    ar << int32_t{i};
                ar.Close();
            },
            CFileException)
            << limit;
    }
}

TEST(CArchiveStreams, FileRoundTrip) {
    const std::string path = corvel::test::OutputPath("archive/roundtrip.bin");
    {
        CFileSink sink;
        ASSERT_TRUE(sink.Open(path.c_str()));
        CArchive ar(sink);
        ar << int32_t{13} << 2.5 << "name";
        // The archive is closed before its sink so that buffered bytes reach the file, and the
        // file is closed before it is opened for reading.
        ar.Close();
        ASSERT_TRUE(sink.Close());
    }
    CFileSource source;
    source.OpenOrThrow(path.c_str());
    // Asked before an archive is attached, so no byte has been consumed yet. The 17 bytes are the
    // integer, the double, and "name" with its one-byte length.
    EXPECT_EQ(source.Remaining(), 4u + 8u + 5u);
    // The path is passed only to identify the file: it comes back as m_strFileName when the read
    // past the end throws.
    CArchive ar(source, CArchive::kDefaultBufferSize, path);
    int32_t version = 0;
    double value = 0;
    std::string name;
    ar >> version >> value >> name;
    EXPECT_EQ(version, 13);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(name, "name");
    try {
        ar >> version;
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        EXPECT_EQ(e.m_strFileName, path);
    }
}

TEST(CArchiveStreams, MissingFileRaisesFileNotFound) {
    CFileSource source;
    try {
        // The folder is missing too, and that is still expected to be reported as fileNotFound.
        source.OpenOrThrow("/nonexistent-folder/none.bin");
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

}  // namespace
