/*
 * Converts the parameter block to and from its fixed wire form and guards the file prefix inside
 * it. Two tables pair byte offsets with member pointers, and the encoder and the decoder walk the
 * same tables, so one entry serves both directions. The prefix, the distributions and the single
 * double do not fit the tables and are handled separately in both functions, which must therefore
 * be changed as a pair. Neither direction judges the values it carries.
 */
#include "batch/params/SBatchParameterBlock.h"

#include <bit>
#include <cstring>

#include "platform/io/ByteOrder.h"

namespace {

// The wire form gives a double eight bytes and an int32 four; a platform with other sizes must not
// compile.
static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4);

// Field offsets of the wire form.
constexpr size_t kOffReserved = 0;
constexpr size_t kOffNumFingers = 4;
constexpr size_t kOffNumImpressions = 8;
constexpr size_t kOffFilePrefix = 12;
constexpr size_t kOffSeed = 276;
constexpr size_t kOffClassDistribution = 280;
constexpr size_t kOffPadding284 = 284;  // aligns the records to 8 bytes
// The records fill 288 up to 832: seventeen of 32 bytes each, 17 * 32 = 544.
constexpr size_t kOffDistributions = 288;
constexpr size_t kOffBackgroundType = 832;
constexpr size_t kOffBackgroundNoise = 836;
// Seven one-byte flags sit side by side at 840 to 846; one padding byte then brings the next int32
// to 848.
constexpr size_t kOffSkipNoising = 840;
constexpr size_t kOffSkipPressureDryness = 841;
constexpr size_t kOffSkipRotTransl = 842;
constexpr size_t kOffSkipFingerContactRegion = 843;
constexpr size_t kOffSkipSkinDistortion = 844;
constexpr size_t kOffSkipPermanentScratches = 845;
constexpr size_t kOffSkipBackground = 846;
constexpr size_t kOffPadding847 = 847;
constexpr size_t kOffForceSingularities = 848;
constexpr size_t kOffCore1X = 852;
constexpr size_t kOffCore1Y = 856;
constexpr size_t kOffCore2X = 860;
constexpr size_t kOffCore2Y = 864;
constexpr size_t kOffDelta1X = 868;
constexpr size_t kOffDelta1Y = 872;
constexpr size_t kOffDelta2X = 876;
constexpr size_t kOffDelta2Y = 880;
constexpr size_t kOffUseHighSeedProb = 884;
constexpr size_t kOffHighSeedProb = 888;
constexpr size_t kOffUseVeryLowQuality = 892;
// The only double outside the distribution records; it takes eight bytes, so the next field starts
// at 904 and not at 900.
constexpr size_t kOffVeryLowQualityProb = 896;
constexpr size_t kOffCropX = 904;
constexpr size_t kOffCropY = 908;
constexpr size_t kOffResample = 912;
constexpr size_t kOffResampleDpi = 916;
constexpr size_t kOffFileType = 920;
constexpr size_t kOffSaveIsoTemplate = 924;
constexpr size_t kOffSaveSingularities = 928;
constexpr size_t kOffSaveDirMap = 932;
constexpr size_t kOffSaveFrequencyImage = 936;
constexpr size_t kOffSaveRidgePattern = 940;
constexpr size_t kOffNoDirMapPerturbations = 944;
constexpr size_t kOffOverwrite = 948;
constexpr size_t kOffUseSubfolders = 952;
constexpr size_t kOffFingersPerSubfolder = 956;
constexpr size_t kOffGeneratePores = 960;
constexpr size_t kOffTenFingersMode = 964;
constexpr size_t kOffNoExternalMinutiaeRemoval = 968;
constexpr size_t kOffCurrentImpression = 972;
constexpr size_t kOffCurrentFinger = 976;

// These checks cover the places where the step between fields is not a plain four bytes, and the
// total size: 12 + 264 = 276, and 976 + 4 = 980. The steps between neighbouring int32 fields are
// not checked, so the offset of a new one has to be counted by hand.
static_assert(kOffFilePrefix + kFilePrefixFieldSize == kOffSeed);
static_assert(kOffPadding284 + 4 == kOffDistributions && kOffDistributions % 8 == 0);
static_assert(kOffDistributions + kDistributionCount * kDistributionBlockSize == kOffBackgroundType);
static_assert(kOffPadding847 + 1 == kOffForceSingularities);
static_assert(kOffVeryLowQualityProb == kOffUseVeryLowQuality + 4 && kOffVeryLowQualityProb % 8 == 0);
static_assert(kOffVeryLowQualityProb + 8 == kOffCropX);
static_assert(kOffCurrentFinger + 4 == kBatchParameterBlockSize);

// The cast to unsigned keeps the bit pattern, so -1 goes out as four FF bytes and GetI32 turns
// them back into -1.
void PutI32(int32_t value, uint8_t* out, size_t offset) {
    WriteLE32(static_cast<uint32_t>(value), out, offset);
}

int32_t GetI32(const uint8_t* in, size_t offset) {
    return static_cast<int32_t>(ReadLE32(in, offset));
}

void PutDouble(double value, uint8_t* out, size_t offset) {
    // The bits are split into two words, low word first, so the result does not depend on the byte
    // order of the host. For 1.0 the words are 0 and 0x3FF00000, and the last two bytes written
    // are F0 3F.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    WriteLE32(static_cast<uint32_t>(bits), out, offset);
    WriteLE32(static_cast<uint32_t>(bits >> 32), out, offset + 4);
}

double GetDouble(const uint8_t* in, size_t offset) {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t bits = ReadLE32(in, offset) | (static_cast<uint64_t>(ReadLE32(in, offset + 4)) << 32);
    return std::bit_cast<double>(bits);
}

// Every int32 field with its offset, in wire order.
struct SIntField {
    // Relative to the start of the wire form, not to the struct in memory.
    size_t offset;
    int32_t SBatchParameterBlock::*member;
};

// An int32 member missing here would go out as zero and come back as its default, without an
// error. The order of the entries has no effect on the bytes, since each one carries its own
// offset.
constexpr SIntField kIntFields[] = {
    {kOffReserved, &SBatchParameterBlock::reserved},
    {kOffNumFingers, &SBatchParameterBlock::numFingers},
    {kOffNumImpressions, &SBatchParameterBlock::numImpressions},
    {kOffSeed, &SBatchParameterBlock::seed},
    {kOffClassDistribution, &SBatchParameterBlock::classDistribution},
    {kOffBackgroundType, &SBatchParameterBlock::backgroundType},
    {kOffBackgroundNoise, &SBatchParameterBlock::backgroundNoise},
    {kOffForceSingularities, &SBatchParameterBlock::forceSingularities},
    {kOffCore1X, &SBatchParameterBlock::core1X},
    {kOffCore1Y, &SBatchParameterBlock::core1Y},
    {kOffCore2X, &SBatchParameterBlock::core2X},
    {kOffCore2Y, &SBatchParameterBlock::core2Y},
    {kOffDelta1X, &SBatchParameterBlock::delta1X},
    {kOffDelta1Y, &SBatchParameterBlock::delta1Y},
    {kOffDelta2X, &SBatchParameterBlock::delta2X},
    {kOffDelta2Y, &SBatchParameterBlock::delta2Y},
    {kOffUseHighSeedProb, &SBatchParameterBlock::useHighSeedProb},
    {kOffHighSeedProb, &SBatchParameterBlock::highSeedProb},
    {kOffUseVeryLowQuality, &SBatchParameterBlock::useVeryLowQuality},
    {kOffCropX, &SBatchParameterBlock::cropX},
    {kOffCropY, &SBatchParameterBlock::cropY},
    {kOffResample, &SBatchParameterBlock::resample},
    {kOffResampleDpi, &SBatchParameterBlock::resampleDpi},
    {kOffFileType, &SBatchParameterBlock::fileType},
    {kOffSaveIsoTemplate, &SBatchParameterBlock::saveIsoTemplate},
    {kOffSaveSingularities, &SBatchParameterBlock::saveSingularities},
    {kOffSaveDirMap, &SBatchParameterBlock::saveDirMap},
    {kOffSaveFrequencyImage, &SBatchParameterBlock::saveFrequencyImage},
    {kOffSaveRidgePattern, &SBatchParameterBlock::saveRidgePattern},
    {kOffNoDirMapPerturbations, &SBatchParameterBlock::noDirMapPerturbations},
    {kOffOverwrite, &SBatchParameterBlock::overwrite},
    {kOffUseSubfolders, &SBatchParameterBlock::useSubfolders},
    {kOffFingersPerSubfolder, &SBatchParameterBlock::fingersPerSubfolder},
    {kOffGeneratePores, &SBatchParameterBlock::generatePores},
    {kOffTenFingersMode, &SBatchParameterBlock::tenFingersMode},
    {kOffNoExternalMinutiaeRemoval, &SBatchParameterBlock::noExternalMinutiaeRemoval},
    {kOffCurrentImpression, &SBatchParameterBlock::currentImpression},
    {kOffCurrentFinger, &SBatchParameterBlock::currentFinger},
};

// The flags need their own table because the member pointer has another type. Written as int32
// they would spill over the three bytes that follow.
struct SByteField {
    size_t offset;
    uint8_t SBatchParameterBlock::*member;
};

constexpr SByteField kByteFields[] = {
    {kOffSkipNoising, &SBatchParameterBlock::skipNoising},
    {kOffSkipPressureDryness, &SBatchParameterBlock::skipPressureDryness},
    {kOffSkipRotTransl, &SBatchParameterBlock::skipRotTransl},
    {kOffSkipFingerContactRegion, &SBatchParameterBlock::skipFingerContactRegion},
    {kOffSkipSkinDistortion, &SBatchParameterBlock::skipSkinDistortion},
    {kOffSkipPermanentScratches, &SBatchParameterBlock::skipPermanentScratches},
    {kOffSkipBackground, &SBatchParameterBlock::skipBackground},
};

}  // namespace

std::string SBatchParameterBlock::GetFilePrefix() const {
    size_t length = 0;
    // The length is tested before the byte is read, so a field of 264 nonzero bytes ends the loop
    // at 264.
    while (length < filePrefix.size() && filePrefix[length] != '\0') {
        ++length;
    }
    return std::string(filePrefix.data(), length);
}

bool SBatchParameterBlock::SetFilePrefix(std::string_view text) {
    // The >= keeps one byte for the terminator: 263 characters fit, 264 are refused. An inner NUL
    // is refused because GetFilePrefix would cut the text there.
    if (text.size() >= filePrefix.size() || text.find('\0') != std::string_view::npos) {
        return false;
    }
    // Clearing the whole field supplies the terminator and removes the tail of a longer earlier
    // prefix, which would otherwise be sent along and make two blocks with the same prefix compare
    // unequal. For the same reason text must not be a view into this field, as it would be wiped
    // before the copy.
    filePrefix.fill('\0');
    std::memcpy(filePrefix.data(), text.data(), text.size());
    return true;
}

// A decoded block can hold a field without any NUL, since the decoder copies the bytes as they
// come. SetFilePrefix leaves no such field behind.
bool SBatchParameterBlock::IsFilePrefixTerminated() const {
    for (char c : filePrefix) {
        if (c == '\0') {
            return true;
        }
    }
    return false;
}

BatchParameterBytes EncodeBatchParameterBlock(const SBatchParameterBlock& block) {
    BatchParameterBytes bytes{};  // padding stays zero
    uint8_t* out = bytes.data();
    for (const SIntField& field : kIntFields) {
        PutI32(block.*field.member, out, field.offset);
    }
    for (const SByteField& field : kByteFields) {
        out[field.offset] = block.*field.member;
    }
    // The full field is copied, with whatever stands after the terminator, so decoding gives back
    // an equal array.
    std::memcpy(out + kOffFilePrefix, block.filePrefix.data(), kFilePrefixFieldSize);
    for (int i = 0; i < kDistributionCount; ++i) {
        // Each record is placed by its index: record 2 starts at 288 + 2 * 32 = 352. The order of
        // the distributions is thus part of the format.
        EncodeDistributionBlock(block.distributions[i], out + kOffDistributions + i * kDistributionBlockSize);
    }
    PutDouble(block.veryLowQualityProb, out, kOffVeryLowQualityProb);
    return bytes;
}

// Accepts any content. The array type fixes the length, so the offsets stay inside it, but counts,
// indices and the prefix terminator arrive unchecked and have to be tested before use.
SBatchParameterBlock DecodeBatchParameterBlock(const BatchParameterBytes& bytes) {
    SBatchParameterBlock block;
    const uint8_t* in = bytes.data();
    for (const SIntField& field : kIntFields) {
        block.*field.member = GetI32(in, field.offset);
    }
    for (const SByteField& field : kByteFields) {
        block.*field.member = in[field.offset];
    }
    std::memcpy(block.filePrefix.data(), in + kOffFilePrefix, kFilePrefixFieldSize);
    for (int i = 0; i < kDistributionCount; ++i) {
        block.distributions[i] = DecodeDistributionBlock(in + kOffDistributions + i * kDistributionBlockSize);
    }
    block.veryLowQualityProb = GetDouble(in, kOffVeryLowQualityProb);
    return block;
}
