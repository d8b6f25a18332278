/*
 * Stores a description and a set of distributions in an archive and reads them back.
 * WriteDistributionConfig and ReadDistributionConfig hold the format; the encode and save
 * functions build on the first, the decode and load functions on the second. Archive exceptions
 * leave the reader but end as false in decode and load.
 */
#include "batch/paramfiles/DistributionConfig.h"

#include "batch/paramfiles/ReplaceFile.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"
#include "platform/io/TextEncoding.h"

namespace {

constexpr int32_t kVersion1Count = 14;
// Table entries held by a version 1 file, in file order.
constexpr int kVersion1Entries[kVersion1Count] = {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

void WriteDistributionConfig(CArchive& ar, const std::string& description, const DistributionSet& records) {
    ar << kDistributionConfigVersion << static_cast<int32_t>(kDistributionCount) << description;
    // d is a copy: records is const, while Serialize also loads and so needs a record it may
    // change.
    for (SDistribution d : records) {
        d.Serialize(ar);
    }
}

bool ReadDistributionConfig(CArchive& ar, std::string& description, DistributionSet& records) {
    int32_t version = 0;
    int32_t count = 0;
    ar >> version >> count;
    // The version alone is not enough: the branches below also want the matching count, so version
    // 2 with 14 records is refused.
    if (version != 1 && version != 2) {
        return false;
    }
    const std::string text = StoredTextToUtf8(ar.ReadString());
    DistributionSet loaded = records;
    if (version == 1 && count == kVersion1Count) {
        // Records go to their table entries, not to consecutive ones: the fifth record of the file
        // lands in entry 7.
        for (int entry : kVersion1Entries) {
            loaded[entry].Serialize(ar);
        }
    } else if (version == 2 && count == kDistributionCount) {
        for (SDistribution& d : loaded) {
            d.Serialize(ar);
        }
    } else {
        return false;
    }
    description = text;
    records = loaded;
    return true;
}

std::vector<uint8_t> EncodeDistributionConfig(const std::string& description,
                                              const DistributionSet& records) {
    CMemorySink sink;
    CArchive ar(sink);
    WriteDistributionConfig(ar, description, records);
    // Closing flushes what the archive still buffers, so it has to come before the sink's bytes
    // are taken.
    ar.Close();
    return sink.Bytes();
}

bool DecodeDistributionConfig(const uint8_t* data, size_t size, std::string& description,
                              DistributionSet& records) {
    try {
        CMemorySource source(data, size);
        CArchive ar(source);
        return ReadDistributionConfig(ar, description, records);
    } catch (const CException&) {
        return false;
    }
}

bool LoadDistributionConfig(const std::string& path, std::string& description, DistributionSet& records) {
    try {
        CFileSource source;
        source.OpenOrThrow(path.c_str());
        CArchive ar(source, CArchive::kDefaultBufferSize, path);
        return ReadDistributionConfig(ar, description, records);
    } catch (const CException&) {
        return false;
    }
}

bool SaveDistributionConfig(const std::string& path, const std::string& description,
                            const DistributionSet& records) {
    // The file is encoded in memory first, so an exception while encoding never touches path.
    return ReplaceFileContents(path, EncodeDistributionConfig(description, records));
}
