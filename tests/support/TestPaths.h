#pragma once

#include <string>

namespace corvel::test {

// Folder of the committed test data (reference outputs, sample streams).
std::string DataPath(const std::string& relative);

// Folder in the build tree for images and files that tests write to be looked at;
// created on first use.
std::string OutputPath(const std::string& relative);

// An empty folder of the build tree (emptied if it exists); its path.
std::string FreshOutputFolder(const std::string& relative);

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace corvel::test
