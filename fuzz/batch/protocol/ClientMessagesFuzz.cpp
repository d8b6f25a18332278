// The server's view of a client's messages for one job: the version, the ready byte, the
// file count, each file's name and length followed by its bytes, and the job's log. The
// first byte picks the source as for the server's messages.
#include <memory>
#include <string>
#include <vector>

#include "batch/params/SBatchParameterBlock.h"
#include "batch/protocol/JobProtocol.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/PeerSource.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

// The job the client answers: finger 7 of a block with two impressions and their templates.
constexpr SJob kJob{7, -99};

SBatchParameterBlock JobBlock() {
    SBatchParameterBlock block;
    block.numFingers = 10;
    block.numImpressions = 2;
    block.saveIsoTemplate = 1;
    FUZZ_CHECK(block.SetFilePrefix("fp"));
    return block;
}

struct SFile {
    std::string name;
    std::vector<uint8_t> bytes;
    bool operator==(const SFile&) const = default;
};

struct SClientMessages {
    std::string version;
    std::vector<SFile> files;
    std::string log;
    std::string logError;
    bool complete = false;
    bool operator==(const SClientMessages&) const = default;
};

SClientMessages Read(CByteSource& source) {
    static const SBatchParameterBlock block = JobBlock();
    SClientMessages m;
    CArchive ar(source);
    try {
        m.version = ReadVersion(ar);
        ReadReady(ar);
        const int32_t count =
            ReadFileCount(ar, static_cast<int32_t>(JobFileNames(block, kJob.finger).size()));
        for (int32_t i = 0; i < count; ++i) {
            const SJobFileHeader header = ReadFileHeader(ar);
            FUZZ_CHECK(header.length <= kMaxJobFileLength);
            SFile file{header.name, {}};
            // The bytes are taken as they arrive; nothing is reserved for the announced length.
            uint8_t piece[4096];
            for (uint32_t left = header.length; left > 0;) {
                const uint32_t n = std::min<uint32_t>(left, sizeof piece);
                ar.ReadExact(piece, n);
                file.bytes.insert(file.bytes.end(), piece, piece + n);
                left -= n;
            }
            m.files.push_back(std::move(file));
        }
        m.log = ReadJobLog(ar);
        m.logError = JobLogError(m.log, block, kJob);
        m.complete = true;
    } catch (const CException&) {
    }
    return m;
}

std::vector<uint8_t> Write(const SClientMessages& m) {
    CMemorySink sink;
    CArchive ar(sink);
    WriteVersion(ar, m.version);
    WriteReady(ar);
    WriteFileCount(ar, static_cast<int32_t>(m.files.size()));
    for (const SFile& file : m.files) {
        WriteFileHeader(ar, file.name, static_cast<uint32_t>(file.bytes.size()));
        ar.Write(file.bytes.data(), file.bytes.size());
    }
    WriteJobLog(ar, m.log);
    ar.Close();
    return sink.Bytes();
}

}  // namespace

CORVEL_FUZZ_TARGET(ClientMessages) {
    if (size < 1)
        return false;
    const std::unique_ptr<CByteSource> source = MakePeerSource(data, size);
    const SClientMessages read = Read(*source);
    if (!read.complete)
        return false;
    // Written again, the messages read back the same, unless a text sent in the two-byte form
    // has grown past its limit as UTF-8, which the one-byte form written here counts in bytes.
    bool withinLimits = read.version.size() <= kMaxVersionLength && read.log.size() <= kMaxJobLogLength;
    for (const SFile& file : read.files)
        withinLimits = withinLimits && file.name.size() <= kMaxFileNameLength;
    const std::vector<uint8_t> written = Write(read);
    CMemorySource again(written.data(), written.size());
    const SClientMessages back = Read(again);
    FUZZ_CHECK(back == read || (!withinLimits && !back.complete));
    return true;
}
