// The 980-byte parameter block with its checks, as a client receives it. The first byte
// picks the sensor-area and resolution indices, in range or not.
#include <algorithm>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/SBatchParameterBlock.h"
#include "fuzz/FuzzTarget.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CException.h"

namespace {

// Padding bytes of the wire form: two gaps and one in every distribution record.
constexpr size_t kMaxPaddingBytes = 4 + 1 + kDistributionCount * 4;

}  // namespace

CORVEL_FUZZ_TARGET(ParameterBlock) {
    if (size < 1)
        return false;
    const int areaIndex = data[0] % 5 - 1;
    const int resolutionIndex = data[0] / 5 % 5 - 1;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    CBatchFingGenParams params;
    params.block.numFingers = 7;
    params.block.seed = 1234;
    const SBatchParameterBlock before = params.block;
    CMemorySource source(stream, length);
    CArchive ar(source);
    try {
        params.LoadCheckedBlock(ar, areaIndex, resolutionIndex);
    } catch (const CException&) {
        FUZZ_CHECK(params.block == before);
        return false;
    }
    FUZZ_CHECK(length >= kBatchParameterBlockSize);
    BatchParameterBytes received{};
    std::copy_n(stream, received.size(), received.begin());
    FUZZ_CHECK(BatchParameterBlockError(params.block, areaIndex, resolutionIndex).empty());
    // Encoded again, the block keeps every byte but the padding, which becomes zero. Bytes are
    // compared, not fields, so that a NaN compares equal to itself.
    const BatchParameterBytes encoded = EncodeBatchParameterBlock(params.block);
    FUZZ_CHECK(encoded == EncodeBatchParameterBlock(DecodeBatchParameterBlock(received)));
    size_t changed = 0;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != received[i]) {
            FUZZ_CHECK(encoded[i] == 0);
            ++changed;
        }
    }
    FUZZ_CHECK(changed <= kMaxPaddingBytes);
    FUZZ_CHECK(EncodeBatchParameterBlock(DecodeBatchParameterBlock(encoded)) == encoded);
    return true;
}
