#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of a .cvb file, each settable, so that tests can write valid and damaged files.
struct SCvbParts {
    int32_t version = 1;
    int32_t width = 3;
    int32_t height = 2;
    int32_t dim = 6;
    int32_t k = 2;
    int32_t n = 10;
    int32_t basisCols = 6;
    int32_t basisRows = 2;
    std::vector<float> basis;  // basisRows x basisCols values
    std::vector<float> eigenvalues;
    std::vector<float> mean;
    std::vector<uint8_t> trailing;

    // A valid 3 x 2 model: row 0 is pixel 0, row 1 pixel 1; eigenvalues (400, 0); mean 128.
    SCvbParts();
    std::vector<uint8_t> Bytes() const;
};

// A model of width x height with one basis row on pixel 0, the eigenvalues given and the
// mean given per pixel.
SCvbParts MakeCvb(int width, int height, const std::vector<float>& eigenvalues,
                  const std::vector<float>& mean);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A fresh, empty folder under the test output.
std::string FreshFolder(const std::string& name);
