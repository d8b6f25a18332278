/*
 * Writes and reads the messages of the job protocol through a CArchive; the writer and reader of a
 * message have to agree on its fields and their order. A session carries the version, the geometry
 * and the parameter block, then for a job the ready byte, the job itself, the file count, the
 * files with their headers and the log text. Readers that know a range or an expected value check
 * it straight after reading and throw CProtocolException. JobFileNames and JobLogError derive from
 * the parameter block what a job's results must look like, so the receiver can compare them with
 * what arrives.
 */
#include "batch/protocol/JobProtocol.h"

#include "batch/params/CBatchFingGenParams.h"
#include "platform/archive/CArchive.h"

namespace {

constexpr int32_t kIndexCount = 3;
// Indexed by the block's fileType, so the order is part of the format; JobFileNames tests for 0 to
// 3 before it indexes, and that test has to change together with this table.
const char* const kImageExtensions[] = {"bmp", "tif", "wsq", "png"};

bool HasControlCharacter(std::string_view text, bool allowTab) {
    for (const char c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass as below 0x20;
        // the cast keeps such bytes from counting as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !(allowTab && c == '\t')) || u == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

void WriteVersion(CArchive& ar, std::string_view version) {
    ar.WriteString(version);
}

std::string ReadVersion(CArchive& ar) {
    return ar.ReadString(kMaxVersionLength);
}

void WriteReady(CArchive& ar) {
    ar << kReadyByte;
}

void ReadReady(CArchive& ar) {
    uint8_t byte = 0;
    ar >> byte;
    if (byte != kReadyByte)
        throw CProtocolException("ready byte " + std::to_string(byte) + " instead of 1");
}

void WriteFileCount(CArchive& ar, int32_t count) {
    ar << count;
}

int32_t ReadFileCount(CArchive& ar, int32_t expected) {
    int32_t count = 0;
    ar >> count;
    if (count != expected)
        throw CProtocolException(std::to_string(count) + " files announced, the job makes " +
                                 std::to_string(expected));
    return count;
}

void WriteFileHeader(CArchive& ar, std::string_view name, uint32_t length) {
    ar.WriteString(name);
    ar << length;
}

SJobFileHeader ReadFileHeader(CArchive& ar) {
    SJobFileHeader header;
    header.name = ar.ReadString(kMaxFileNameLength);
    ar >> header.length;
    // Checked before the caller receives the contents, so an oversized length is refused before
    // its bytes are read.
    if (header.length > kMaxJobFileLength)
        throw CProtocolException("file of " + std::to_string(header.length) + " bytes, at most " +
                                 std::to_string(kMaxJobFileLength) + " allowed");
    return header;
}

void WriteJobLog(CArchive& ar, std::string_view log) {
    ar.WriteString(log);
}

std::string ReadJobLog(CArchive& ar) {
    return ar.ReadString(kMaxJobLogLength);
}

void WriteGeometry(CArchive& ar, SGeometryIndices geometry) {
    ar << geometry.areaIndex << geometry.resolutionIndex;
}

SGeometryIndices ReadGeometry(CArchive& ar) {
    SGeometryIndices geometry;
    ar >> geometry.areaIndex;
    ar >> geometry.resolutionIndex;
    if (geometry.areaIndex < 0 || geometry.areaIndex >= kIndexCount)
        throw CProtocolException("The server sent the sensor-area index " +
                                 std::to_string(geometry.areaIndex) + "; it must be between 0 and 2.");
    if (geometry.resolutionIndex < 0 || geometry.resolutionIndex >= kIndexCount)
        throw CProtocolException("The server sent the resolution index " +
                                 std::to_string(geometry.resolutionIndex) + "; it must be between 0 and 2.");
    return geometry;
}

void WriteParameterBlock(CArchive& ar, const SBatchParameterBlock& block) {
    const BatchParameterBytes bytes = EncodeBatchParameterBlock(block);
    ar.Write(bytes.data(), bytes.size());
}

SBatchParameterBlock ReadParameterBlock(CArchive& ar, SGeometryIndices geometry) {
    // The block is read by Serialize but written from EncodeBatchParameterBlock, so both must keep
    // the same layout. The geometry is needed for the check and therefore has to be read first.
    CBatchFingGenParams params;
    params.Serialize(ar);
    const std::string error =
        BatchParameterBlockError(params.block, geometry.areaIndex, geometry.resolutionIndex);
    if (!error.empty())
        throw CProtocolException("The server sent a parameter block that cannot be used: " + error);
    return params.block;
}

void WriteJob(CArchive& ar, SJob job) {
    ar << job.finger;
    // ReadJob takes the same branch on the finger number just read. If the two differed, the
    // reader would be off by one value from here on.
    if (!job.IsEnd())
        ar << job.seed;
}

SJob ReadJob(CArchive& ar) {
    SJob job;
    ar >> job.finger;
    if (!job.IsEnd())
        ar >> job.seed;
    return job;
}

// The order is part of the protocol, as the server compares names one by one. With the prefix "A",
// finger 12, two impressions, fileType 3 and only ISO templates switched on, the result is
// A12_1.png, A12_1.ist, A12_2.png, A12_2.ist. An unknown fileType gives an empty list.
std::vector<std::string> JobFileNames(const SBatchParameterBlock& block, int32_t finger) {
    std::vector<std::string> names;
    if (block.fileType < 0 || block.fileType > 3)
        return names;
    const std::string prefix = block.GetFilePrefix() + std::to_string(finger) + "_";
    for (int k = 1; k <= block.numImpressions; ++k) {
        const std::string base = prefix + std::to_string(k);
        names.push_back(base + "." + kImageExtensions[block.fileType]);
        if (block.saveIsoTemplate != 0)
            names.push_back(base + ".ist");
        if (block.saveDirMap != 0)
            names.push_back(base + ".dirmap");
        if (block.saveFrequencyImage != 0)
            names.push_back(base + ".frqmap");
        if (block.saveRidgePattern != 0)
            names.push_back(base + "_R.png");
    }
    return names;
}

std::string JobLogError(std::string_view log, const SBatchParameterBlock& block, SJob job) {
    // The seed is compared as unsigned text: finger 12 with seed -1 needs lines that start with
    // 12, 4294967295 and the impression number.
    const std::string head =
        std::to_string(job.finger) + "\t" + std::to_string(static_cast<uint32_t>(job.seed)) + "\t";
    size_t at = 0;
    for (int k = 1; k <= block.numImpressions; ++k) {
        const size_t end = log.find('\n', at);
        if (end == std::string_view::npos)
            return "log line " + std::to_string(k) + " is missing or unterminated";
        const std::string_view line = log.substr(at, end - at);
        // The closing tab keeps impression 1 from matching a line of impression 10.
        const std::string lineHead = head + std::to_string(k) + "\t";
        if (line.substr(0, lineHead.size()) != lineHead)
            return "log line " + std::to_string(k) + " is not a line of finger " +
                   std::to_string(job.finger) + ", seed " + std::to_string(static_cast<uint32_t>(job.seed)) +
                   ", impression " + std::to_string(k);
        // A carriage return counts as a control character too, so lines ending in "\r\n" are
        // refused.
        if (line.size() == lineHead.size() || HasControlCharacter(line, true))
            return "log line " + std::to_string(k) + " holds no values or a control character";
        at = end + 1;
    }
    // After the last expected line, at is just past its newline and equals the size unless more
    // text follows.
    if (at != log.size())
        return "the log holds more than one line per impression";
    return {};
}
