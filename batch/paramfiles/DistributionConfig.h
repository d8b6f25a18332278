#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/paramfiles/SDatabaseSettings.h"

class CArchive;

// Distribution configuration files (.cvdc): a description and a set of distributions, which the
// set-all dialog offers by file name. Version 2 (17 records) is written; versions 1 (14 records,
// none for entries 4, 5 and 6) and 2 are read.

inline constexpr int32_t kDistributionConfigVersion = 2;
inline constexpr const char* kDistributionConfigFolderName = "DistConf";
inline constexpr const char* kDistributionConfigExtension = ".cvdc";

void WriteDistributionConfig(CArchive& ar, const std::string& description, const DistributionSet& records);
// False for a version or count it does not know; a short file raises the archive exception.
// Either way description and records change only when the whole file was read; entries that a
// version 1 file lacks keep their values. The description is taken as UTF-8 when valid, else as
// Windows-1252.
bool ReadDistributionConfig(CArchive& ar, std::string& description, DistributionSet& records);

std::vector<uint8_t> EncodeDistributionConfig(const std::string& description, const DistributionSet& records);
// ReadDistributionConfig over a byte buffer; false on any exception.
bool DecodeDistributionConfig(const uint8_t* data, size_t size, std::string& description,
                              DistributionSet& records);

// The file at path; false, changing nothing, for any failure.
bool LoadDistributionConfig(const std::string& path, std::string& description, DistributionSet& records);
// Written to a temporary file renamed over path when complete.
bool SaveDistributionConfig(const std::string& path, const std::string& description,
                            const DistributionSet& records);
