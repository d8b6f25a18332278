#pragma once

#include <cstdint>
#include <string>

// Optional input that replaces generated pieces of a finger.
struct SCustomFingerInput {
    std::string dirMapFile;     // an 8-bit BMP (by its extension) or a DIRIMG00 file
    std::string freqMapFile;    // handed to the frequency step
    double ridgePeriod = 0.0;   // average ridge period, pixels
    std::string basePath;       // used as the finger's base path
    std::string seedImageFile;  // handed to the seed step
    int32_t growthLimit = 12;   // ridge-growth limit
    std::string keepImageFile;  // handed through to the ridge growth
};
