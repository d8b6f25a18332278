// The client's view of the server's messages: the geometry, the parameter block, then jobs up
// to the end marker. The first byte picks the source: bit 0 a peer that hands out pieces of
// 1 to 64 bytes (the rest of the byte) with no known length, else memory.
#include <memory>
#include <vector>

#include "batch/params/SBatchParameterBlock.h"
#include "batch/protocol/JobProtocol.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/PeerSource.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

// More jobs than this are not read: each is a few bytes and exercises nothing new.
constexpr int kMaxJobs = 64;

struct SServerMessages {
    SGeometryIndices geometry;
    BatchParameterBytes block{};  // the encoding, in which a NaN equals itself
    std::vector<SJob> jobs;
    bool complete = false;  // every message read, up to the end marker

    bool operator==(const SServerMessages& other) const {
        if (geometry.areaIndex != other.geometry.areaIndex ||
            geometry.resolutionIndex != other.geometry.resolutionIndex || block != other.block ||
            jobs.size() != other.jobs.size() || complete != other.complete)
            return false;
        for (size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].finger != other.jobs[i].finger ||
                (!jobs[i].IsEnd() && jobs[i].seed != other.jobs[i].seed))
                return false;
        return true;
    }
};

SServerMessages Read(CByteSource& source) {
    SServerMessages m;
    CArchive ar(source);
    try {
        m.geometry = ReadGeometry(ar);
        FUZZ_CHECK(m.geometry.areaIndex >= 0 && m.geometry.areaIndex <= 2);
        FUZZ_CHECK(m.geometry.resolutionIndex >= 0 && m.geometry.resolutionIndex <= 2);
        const SBatchParameterBlock block = ReadParameterBlock(ar, m.geometry);
        FUZZ_CHECK(BatchParameterBlockError(block, m.geometry.areaIndex, m.geometry.resolutionIndex).empty());
        m.block = EncodeBatchParameterBlock(block);
        for (int i = 0; i < kMaxJobs; ++i) {
            m.jobs.push_back(ReadJob(ar));
            if (m.jobs.back().IsEnd()) {
                m.complete = true;
                break;
            }
        }
    } catch (const CException&) {
    }
    return m;
}

std::vector<uint8_t> Write(const SServerMessages& m) {
    CMemorySink sink;
    CArchive ar(sink);
    WriteGeometry(ar, m.geometry);
    ar.Write(m.block.data(), m.block.size());
    for (const SJob& job : m.jobs)
        WriteJob(ar, job);
    ar.Close();
    return sink.Bytes();
}

}  // namespace

CORVEL_FUZZ_TARGET(ServerMessages) {
    if (size < 1)
        return false;
    const std::unique_ptr<CByteSource> source = MakePeerSource(data, size);
    const SServerMessages read = Read(*source);
    if (!read.complete)
        return false;
    // Written again, the messages read back the same.
    const std::vector<uint8_t> written = Write(read);
    CMemorySource again(written.data(), written.size());
    FUZZ_CHECK(Read(again) == read);
    return true;
}
