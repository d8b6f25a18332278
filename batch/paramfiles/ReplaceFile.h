#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a new temporary file in the folder of path, flushes it to disk and renames it
// over path. False when any step fails; the temporary file is then removed and an existing file
// at path is left as it was. A new file gets the permissions of the file it replaces, else the
// usual ones (0666 less the umask).
bool ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes);
