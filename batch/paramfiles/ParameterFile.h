#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/paramfiles/SDatabaseSettings.h"

class CArchive;

// Parameter files (.cvp): the database settings in the class library's archive encoding,
// after a version number. Version 13 is written; 11, 12 and 13 are read.

inline constexpr int32_t kParameterFileVersion = 13;
inline constexpr int32_t kOldestParameterFileVersion = 11;

inline constexpr const char* kDefaultParametersFileName = "CorvelDefaultParameters.cvp";
inline constexpr const char* kFallbackParametersFileName = "DefaultDBParameters.cvp";

// Writes the settings as a version-13 file; the strings go out as their UTF-8 bytes.
void WriteParameters(CArchive& ar, const SDatabaseSettings& settings);
// Reads a whole file into a copy of settings and assigns it only when every value was read:
// a short or foreign file raises the archive exception and leaves settings unchanged. Strings
// are taken as UTF-8 when they are valid UTF-8, else as Windows-1252. Settings that files do
// not hold (the "Force singularities" state) keep their values.
void ReadParameters(CArchive& ar, SDatabaseSettings& settings);

std::vector<uint8_t> EncodeParameters(const SDatabaseSettings& settings);
// ReadParameters over a byte buffer; false on any archive or file exception.
bool DecodeParameters(const uint8_t* data, size_t size, SDatabaseSettings& settings);

// Writes a temporary file beside path and renames it over path when complete, so a failed save
// leaves an existing file as it was; the temporary file is removed on failure.
bool SaveParameterFile(const std::string& path, const SDatabaseSettings& settings);
// False, changing nothing, for a missing, unreadable, short or foreign file.
bool LoadParameterFile(const std::string& path, SDatabaseSettings& settings);

// The per-user default file in userDataFolder, which is created when it does not exist; empty
// when there is no such folder.
std::string DefaultParametersPath(const std::string& userDataFolder);
// The fallback default file beside the program.
std::string FallbackParametersPath(const std::string& programFolder);
