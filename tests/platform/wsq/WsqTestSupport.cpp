/*
 * Reads sample files, writes grey pictures, scores the difference between two images, cuts a WSQ
 * stream into segments and builds synthetic images. Images are row-major 8-bit vectors without
 * padding, so pixel (x, y) sits at y * width + x. No state is shared between calls: the random
 * images take their numbers from a generator built from the passed seed, so equal arguments give
 * equal pixels. Reading throws when a file cannot be opened, while writing a picture gives up
 * silently.
 */
#include "tests/platform/wsq/WsqTestSupport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/TestPaths.h"

namespace corvel::wsq::test {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The iterator pair copies the bytes up to the end of the file; an empty file gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadSample(const std::string& name) {
    return ReadFile(corvel::test::DataPath("wsq-samples/" + name));
}

void WritePng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers passed above, libpng reports an error by jumping back to this point,
    // so it must be set before the calls below. A failure in them then frees both structs and
    // closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are read at steps of width bytes, so pixels must hold at least width * height of them.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Peak signal-to-noise ratio in decibels for 8-bit data; b must be at least as long as a. If every
// pixel differs by 1, the sum equals the pixel count and the result is 10 * log10(65025), about
// 48.13.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sse = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sse += d * d;
    }
    // Equal images would divide by zero below, so they score a fixed 99; two empty vectors do too.
    if (sse == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sse);
}

std::vector<SSegment> Segments(const std::vector<uint8_t>& s) {
    std::vector<SSegment> out;
    std::size_t pos = 0;
    while (pos + 1 < s.size()) {
        SSegment seg;
        seg.offset = pos;
        seg.marker = static_cast<uint16_t>(s[pos] << 8 | s[pos + 1]);
        pos += 2;
        if (seg.marker != 0xFFA0 && seg.marker != 0xFFA1) {
            // The big-endian length counts its own two bytes but not the marker: a length of 5
            // means 3 payload bytes. 0xFFA0 and 0xFFA1 carry no length field. The at() calls throw
            // when the stream ends inside it.
            const std::size_t length = static_cast<std::size_t>(s.at(pos) << 8 | s.at(pos + 1));
            seg.payload.assign(s.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                               s.begin() + static_cast<std::ptrdiff_t>(pos + length));
            pos += length;
        }
        if (seg.marker == 0xFFA3) {
            const std::size_t start = pos;
            // Inside coded data 0xFF is followed by a stuffed 0x00, so the data ends at an 0xFF
            // with another byte after it. The bytes 12 FF 00 34 FF A1 give a codedBytes of 4.
            while (!(s.at(pos) == 0xFF && s.at(pos + 1) != 0x00))
                ++pos;
            seg.codedBytes = pos - start;
        }
        out.push_back(seg);
        if (seg.marker == 0xFFA1)
            break;
    }
    return out;
}

std::vector<uint8_t> RidgeImage(int width, int height, uint64_t seed) {
    CTestRandom rnd(seed);
    std::vector<uint8_t> img(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double radius = 0.46 * std::min(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            double v = 255.0;
            if (dx * dx + dy * dy <= radius * radius) {
                // The weight of 0.8 on dy stretches the rings vertically, while along x their
                // period stays 9 pixels.
                const double r = std::sqrt(dx * dx + 0.8 * dy * dy);
                // The sine and the noise of -8 to 8 keep the disc between 20 and 236, clear of the
                // white surround.
                v = 128.0 + 100.0 * std::sin(2.0 * M_PI * r / 9.0) + (rnd.Below(17) - 8);
            }
            img[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
        }
    return img;
}

std::vector<uint8_t> NoiseImage(int width, int height, uint64_t seed) {
    CTestRandom rnd(seed);
    std::vector<uint8_t> img(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (auto& p : img)
        p = static_cast<uint8_t>(rnd.Below(256));
    return img;
}

std::vector<uint8_t> RampImage(int width, int height) {
    std::vector<uint8_t> img(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A width of 3 gives the columns 0, 127 and 255; the max() keeps a width of 1 from dividing by
    // zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
    return img;
}

std::vector<uint8_t> FlatImage(int width, int height, uint8_t value) {
    return std::vector<uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
}

}  // namespace corvel::wsq::test
