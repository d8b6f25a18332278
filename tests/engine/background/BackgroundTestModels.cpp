/*
 * Turns the parts of a background model into the bytes of a .cvb file and puts them on disk for
 * tests. A test starts from the default parts or from MakeCvb(), changes what it wants, and passes
 * the result of Bytes() to WriteFile(), for instance inside a folder from FreshFolder(). The parts
 * are written as they stand, without checking that they agree, which is what lets a test produce a
 * damaged file.
 */
#include "tests/engine/background/BackgroundTestModels.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/TestPaths.h"

namespace {

// Writes the lowest byte first whatever the byte order of the machine: 10 becomes 0A 00 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutFloats(std::vector<uint8_t>& b, const std::vector<float>& values) {
    for (float f : values) {
        uint32_t bits = 0;
        // Copies the bit pattern, not the number: 1.0f becomes 0x3F800000, written as 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        Put32(b, bits);
    }
}

}  // namespace

SCvbParts::SCvbParts() : basis{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, eigenvalues{400, 0}, mean(6, 128.0f) {}

std::vector<uint8_t> SCvbParts::Bytes() const {
    std::vector<uint8_t> b;
    for (int32_t v : {version, width, height, dim, k, n, basisCols, basisRows})
        Put32(b, static_cast<uint32_t>(v));
    // The basis has no count of its own, its size following from basisCols and basisRows above;
    // the eigenvalues and the mean each carry their count in front.
    PutFloats(b, basis);
    Put32(b, static_cast<uint32_t>(eigenvalues.size()));
    PutFloats(b, eigenvalues);
    Put32(b, static_cast<uint32_t>(mean.size()));
    PutFloats(b, mean);
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
}

SCvbParts MakeCvb(int width, int height, const std::vector<float>& eigenvalues,
                  const std::vector<float>& mean) {
    SCvbParts p;
    p.width = width;
    p.height = height;
    p.dim = width * height;
    p.k = 1;
    p.basisCols = p.dim;
    p.basisRows = 1;
    p.basis.assign(static_cast<size_t>(p.dim), 0.0f);
    // Needs width * height of at least 1, as the basis row must have a pixel 0.
    p.basis[0] = 1.0f;
    p.eigenvalues = eigenvalues;
    p.mean = mean;
    return p;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string FreshFolder(const std::string& name) {
    const std::string folder = corvel::test::OutputPath("background/" + name);
    // Removed first, so that files of an earlier run cannot reach the test.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
