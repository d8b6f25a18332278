/*
 * Reads and writes the database settings as a version number followed by a fixed sequence of
 * values. One function, SerializeValues, walks that sequence in both directions, so the reader and
 * the writer cannot drift apart. WriteParameters and ReadParameters add the version, and the
 * encode, decode, save and load functions connect them to memory or to a file. The end of the file
 * finds the paths of the default parameter files.
 */
#include "batch/paramfiles/ParameterFile.h"

#include <filesystem>
#include <system_error>

#include "batch/paramfiles/ReplaceFile.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"
#include "platform/io/TextEncoding.h"

namespace {

// One pass over the values of a file in their order, storing or loading; version is the file's.
void SerializeValues(CArchive& ar, SDatabaseSettings& s, int32_t version) {
    // The sequence of calls below is the file format itself, as values carry no names or tags.
    // Moving, adding or removing one shifts all that follow in files already written; a new value
    // has to go at the end behind a version test.
    SAdvancedOptions& a = s.advanced;
    // Loading goes through StoredTextToUtf8 because a file may hold text that is not UTF-8;
    // storing writes the bytes as they are.
    auto text = [&ar](std::string& value) {
        if (ar.IsStoring()) {
            ar << value;
        } else {
            value = StoredTextToUtf8(ar.ReadString());
        }
    };
    auto number = [&ar](int32_t& value) {
        if (ar.IsStoring()) {
            ar << value;
        } else {
            ar >> value;
        }
    };
    text(s.baseFileName);
    for (int32_t* value : {&s.overwrite, &s.classDistribution, &s.numFingers, &s.numImpressions}) {
        number(*value);
    }
    text(s.outputDirectory);
    // This order differs from that of the struct members, for example saveSingularities comes
    // before useSubfolders here. The list follows the file, so do not sort it to match the struct.
    for (int32_t* value : {&s.seed,
                           &s.startFinger,
                           &s.fileType,
                           &s.sensorArea,
                           &s.backgroundType,
                           &s.backgroundNoise,
                           &s.serverMode,
                           &s.serverPort,
                           &s.resolutionIndex,
                           &s.cropX,
                           &s.cropY,
                           &s.resampleDpi,
                           &s.resample,
                           &s.saveIsoTemplate,
                           &s.saveSingularities,
                           &s.useSubfolders,
                           &s.fingersPerSubfolder,
                           &s.generatePores,
                           &s.tenFingersMode,
                           &a.skipNoising,
                           &a.skipPressureDryness,
                           &a.skipRotTransl,
                           &a.skipFingerContactRegion,
                           &a.skipSkinDistortion,
                           &a.skipPermanentScratches,
                           &a.skipBackground,
                           &a.core1Y,
                           &a.core2Y,
                           &a.core2X,
                           &a.core1X,
                           &a.delta1X,
                           &a.delta2X,
                           &a.delta1Y,
                           &a.delta2Y,
                           &a.keptValue,
                           &a.useHighSeedProb,
                           &a.highSeedProb}) {
        number(*value);
    }
    int32_t reserved = 0;  // written as 0, skipped when read
    // The slot must be passed in both directions, or the four map options after it would be read
    // from the wrong place.
    number(reserved);
    for (int32_t* value :
         {&a.saveDirMap, &a.saveFrequencyImage, &a.saveRidgePattern, &a.noDirMapPerturbations}) {
        number(*value);
    }
    // No count is stored before the records: a file always holds kDistributionCount of them, so
    // changing that constant would change the format.
    for (SDistribution& d : s.distributions) {
        d.Serialize(ar);
    }
    // A version 11 file ends after the distributions. The option is then set to 0 instead of
    // keeping the caller's value.
    if (version >= 12) {
        number(a.noExternalMinutiaeRemoval);
    } else {
        a.noExternalMinutiaeRemoval = 0;
    }
    // Version 12 files lack these two values. Both become 0, so the percent does not fall back to
    // its struct default of 2.
    if (version >= 13) {
        number(a.useVeryLowQuality);
        number(a.veryLowQualityPercent);
    } else {
        a.useVeryLowQuality = 0;
        a.veryLowQualityPercent = 0;
    }
}

}  // namespace

void WriteParameters(CArchive& ar, const SDatabaseSettings& settings) {
    ar << kParameterFileVersion;
    // SerializeValues takes a modifiable reference because it also loads, so the const settings
    // are copied first.
    SDatabaseSettings copy = settings;
    SerializeValues(ar, copy, kParameterFileVersion);
}

void ReadParameters(CArchive& ar, SDatabaseSettings& settings) {
    int32_t version = 0;
    ar >> version;
    // This test comes before any value is read, since the version decides which values
    // SerializeValues expects.
    if (version < kOldestParameterFileVersion || version > kParameterFileVersion) {
        AfxThrowArchiveException(CArchiveException::badSchema, ar.GetFileName(),
                                 "parameter file version " + std::to_string(version));
    }
    // Starting from the caller's settings, not from defaults, is what lets forceSingularities
    // survive a load.
    SDatabaseSettings loaded = settings;
    SerializeValues(ar, loaded, version);
    settings = std::move(loaded);
}

std::vector<uint8_t> EncodeParameters(const SDatabaseSettings& settings) {
    CMemorySink sink;
    CArchive ar(sink);
    WriteParameters(ar, settings);
    // The archive is buffered; without this the sink could lack the last values.
    ar.Close();
    return sink.Bytes();
}

bool DecodeParameters(const uint8_t* data, size_t size, SDatabaseSettings& settings) {
    try {
        CMemorySource source(data, size);
        CArchive ar(source);
        ReadParameters(ar, settings);
        return true;
    } catch (const CException&) {
        return false;
    }
}

bool SaveParameterFile(const std::string& path, const SDatabaseSettings& settings) {
    return ReplaceFileContents(path, EncodeParameters(settings));
}

bool LoadParameterFile(const std::string& path, SDatabaseSettings& settings) {
    try {
        // source is declared before ar so that it is destroyed after the archive that reads from
        // it.
        CFileSource source;
        source.OpenOrThrow(path.c_str());
        CArchive ar(source, CArchive::kDefaultBufferSize, path);
        ReadParameters(ar, settings);
        return true;
    } catch (const CException&) {
        return false;
    }
}

namespace {

// Adds a slash only where one is needed: "/data" and "/data/" give the same path. An empty folder
// gives the bare name, which is relative to the working folder.
std::string JoinPath(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

}  // namespace

std::string DefaultParametersPath(const std::string& userDataFolder) {
    if (userDataFolder.empty()) {
        return {};  // no per-user folder: no file, rather than one in the working folder
    }
    std::error_code ignored;
    // A failure to create the folder is not reported here; the path is returned all the same, and
    // opening or saving the file then fails.
    std::filesystem::create_directories(userDataFolder, ignored);
    return JoinPath(userDataFolder, kDefaultParametersFileName);
}

std::string FallbackParametersPath(const std::string& programFolder) {
    return JoinPath(programFolder, kFallbackParametersFileName);
}
