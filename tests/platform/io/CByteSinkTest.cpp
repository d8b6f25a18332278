/*
 * Tests the byte-order helpers and the three sinks that share the CByteSink writers: memory, a
 * memory sink with a byte limit, and file. One sample sequence goes through each sink, and the
 * bytes that arrive are compared with a fixed table. The file tests follow the order Open, write,
 * Close, where Close delivers the verdict and puts the finished file in place. Failures are
 * provoked by a missing folder, a full device, a file-size limit and sinks that are dropped or
 * discarded.
 */
#include "platform/io/CByteSink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/io/ByteOrder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch with the
// expected bytes.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One of each writer, so a swapped byte order or a wrong width shows in the bytes.
void WriteSample(CByteSink& sink) {
    // The values are chosen so that the output counts up from 1: 0x0302 in little-endian order
    // gives 02 03, and 0x0809 in big-endian order gives 08 09.
    sink.WriteU8(0x01);
    sink.WriteLE16(0x0302);
    sink.WriteLE32(0x07060504);
    sink.WriteBE16(0x0809);
    sink.WriteBE32(0x0A0B0C0D);
    const uint8_t raw[] = {0x0E, 0x0F};
    sink.Write(raw, sizeof raw);
}

// 1 + 2 + 4 + 2 + 4 + 2 = 15 bytes, in the order WriteSample sends them.
const Bytes kSampleBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                            0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

TEST(ByteOrder, BufferWritersAndReaders) {
    // Bytes 0 and 13 are never written and must stay zero, which shows a writer that runs over
    // either end. The odd offsets also exercise unaligned access.
    uint8_t buffer[14] = {};
    WriteLE16(0xA1B2, buffer, 1);
    WriteLE32(0xC1D2E3F4, buffer, 3);
    WriteBE16(0xA1B2, buffer, 7);
    WriteBE32(0xC1D2E3F4, buffer, 9);
    const uint8_t expected[14] = {0,    0xB2, 0xA1, 0xF4, 0xE3, 0xD2, 0xC1,
                                  0xA1, 0xB2, 0xC1, 0xD2, 0xE3, 0xF4, 0};
    EXPECT_EQ(Bytes(buffer, buffer + 14), Bytes(expected, expected + 14));
    EXPECT_EQ(ReadLE16(buffer, 1), 0xA1B2);
    EXPECT_EQ(ReadLE32(buffer, 3), 0xC1D2E3F4u);
    EXPECT_EQ(ReadBE16(buffer, 7), 0xA1B2);
    EXPECT_EQ(ReadBE32(buffer, 9), 0xC1D2E3F4u);
}

TEST(CByteSink, MemorySinkKeepsBytesInOrder) {
    CMemorySink sink;
    WriteSample(sink);
    EXPECT_TRUE(sink.Ok());
    EXPECT_EQ(sink.Bytes(), kSampleBytes);
    EXPECT_EQ(sink.BytesWritten(), kSampleBytes.size());
}

TEST(CByteSink, FailingSinkFailsAtEveryLimitAndStaysFailed) {
    // Each limit cuts the sample at a different byte, also inside a multi-byte write: limit 2
    // keeps 01 02, the second being the low half of 0x0302.
    for (size_t limit = 0; limit < kSampleBytes.size(); ++limit) {
        SCOPED_TRACE(limit);
        CFailingSink sink(limit);
        WriteSample(sink);
        EXPECT_FALSE(sink.Ok());
        EXPECT_FALSE(sink.WriteU8(0));
        EXPECT_EQ(sink.Bytes(), Bytes(kSampleBytes.begin(), kSampleBytes.begin() + limit));
        // BytesWritten may be lower than the limit, while Bytes holds exactly the first limit
        // bytes, including the part of the write that was cut.
        EXPECT_LE(sink.BytesWritten(), limit);
    }
    // A limit equal to the sample's size is no failure; only the next byte is.
    CFailingSink roomy(kSampleBytes.size());
    WriteSample(roomy);
    EXPECT_TRUE(roomy.Ok());
    EXPECT_FALSE(roomy.WriteU8(0));
}

TEST(CFileSink, WritesAndClosesAFile) {
    const std::string path = corvel::test::OutputPath("io/sample.bin");
    CFileSink sink;
    ASSERT_TRUE(sink.Open(path.c_str()));
    WriteSample(sink);
    EXPECT_TRUE(sink.Close());
    EXPECT_FALSE(sink.IsOpen());
    EXPECT_EQ(ReadFile(path), kSampleBytes);
    EXPECT_FALSE(sink.Close());  // nothing left to close
}

TEST(CFileSink, TruncatesAnExistingFile) {
    const std::string path = corvel::test::OutputPath("io/truncated.bin");
    {
        // The block closes the stream, so the old content is on disk before the sink opens the
        // path.
        std::ofstream out(path, std::ios::binary);
        out << "a longer content than what follows";
    }
    CFileSink sink;
    ASSERT_TRUE(sink.Open(path.c_str()));
    sink.WriteU8(0x42);
    ASSERT_TRUE(sink.Close());
    EXPECT_EQ(ReadFile(path), Bytes{0x42});
}

TEST(CFileSink, MissingFolderFailsToOpen) {
    const std::string path = corvel::test::OutputPath("io/no-such-folder/x.bin");
    // A folder left by an earlier run would let Open succeed.
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    CFileSink sink;
    EXPECT_FALSE(sink.Open(path.c_str()));
    EXPECT_FALSE(sink.WriteU8(1));
    EXPECT_FALSE(sink.Close());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Small writes stay in the C library's buffer; the full disk must still be reported.
TEST(CFileSink, FullDiskIsReportedByCloseEvenForBufferedWrites) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CFileSink small;
    ASSERT_TRUE(small.Open("/dev/full"));
    // This succeeds because the byte is only buffered; the error appears when Close flushes it.
    EXPECT_TRUE(small.WriteU8(1));
    EXPECT_FALSE(small.Close());

    CFileSink large;
    ASSERT_TRUE(large.Open("/dev/full"));
    const Bytes block(1 << 20, 0x55);
    // The result is left unchecked: 1 MiB may fail here or at Close, and the test only requires
    // that Close and Ok report it.
    large.Write(block.data(), block.size());
    EXPECT_FALSE(large.Close());
    EXPECT_FALSE(large.Ok());
}

// A fresh empty folder for one test's files.
std::string FreshFolder(const std::string& name) {
    const std::string folder = corvel::test::OutputPath("io/" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A write that fails part way (a full disk, simulated by a file-size limit) leaves the previous
// file as it was, and no temporary file behind; so does a sink dropped before Close.
TEST(CFileSink, FailedOrUnfinishedWritesLeaveNoPartialFile) {
    const std::string folder = FreshFolder("replace");
    const std::string kept = folder + "/kept.bin";
    const std::string fresh = folder + "/fresh.bin";
    {
        std::ofstream out(kept, std::ios::binary);
        out << "previous";
    }
    const Bytes block(256 * 1024, 0x55);
    // The same failures run against a path that already has a file and one that has none.
    for (const std::string& path : {kept, fresh}) {
        SCOPED_TRACE(path);
        {
            // Declared before the sink and so destroyed after it: the limit still holds while the
            // sink cleans up. The block of 256 KiB is far above the 4096 bytes allowed.
            corvel::test::FileSizeLimit limit(4096);
            CFileSink sink;
            ASSERT_TRUE(sink.Open(path.c_str()));
            sink.Write(block.data(), block.size());
            EXPECT_FALSE(sink.Close());
        }
        {
            CFileSink dropped;
            ASSERT_TRUE(dropped.Open(path.c_str()));
            // No limit applies here, so the only thing missing is Close; the destructor must throw
            // the data away.
            dropped.Write(block.data(), block.size());
        }
        CFileSink discarded;
        ASSERT_TRUE(discarded.Open(path.c_str()));
        discarded.WriteU8(1);
        discarded.Discard();
        EXPECT_FALSE(discarded.Close());
    }
    // The listing shows both rules at once: the old file is there, and neither fresh.bin nor a
    // temporary file is.
    EXPECT_EQ(corvel::test::FolderListing(folder), "kept.bin;");
    EXPECT_EQ(ReadFile(kept), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));

    // A complete write replaces the file; the new one has the permissions fopen would give.
    CFileSink sink;
    ASSERT_TRUE(sink.Open(fresh.c_str()));
    WriteSample(sink);
    // The semicolon ends the name in the listing, so a temporary name that merely begins with
    // fresh.bin would not match.
    EXPECT_EQ(corvel::test::FolderListing(folder).find("fresh.bin;"), std::string::npos)
        << "not before Close";
    ASSERT_TRUE(sink.Close());
    EXPECT_EQ(corvel::test::FolderListing(folder), "fresh.bin;kept.bin;");
    EXPECT_EQ(ReadFile(fresh), kSampleBytes);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022, for example, gives 0644 below.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(fresh).permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));

    // A replaced file keeps its permissions.
    std::filesystem::permissions(kept,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CFileSink again;
    ASSERT_TRUE(again.Open(kept.c_str()));
    WriteSample(again);
    ASSERT_TRUE(again.Close());
    EXPECT_EQ(ReadFile(kept), kSampleBytes);
    EXPECT_EQ(std::filesystem::status(kept).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CFileSink, RefusesAFolderAsTarget) {
    const std::string folder = FreshFolder("target-folder");
    CFileSink sink;
    EXPECT_FALSE(sink.Open(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
