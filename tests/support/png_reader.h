// Decodes PNG files in tests, independently of the encoder under test.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace testing_support {

struct DecodedPNG {
  uint32_t Width = 0;
  uint32_t Height = 0;
  // From the IHDR chunk as stored in the file.
  int BitDepth = 0;
  int ColorType = 0;
  int Interlace = 0;
  std::vector<uint8_t> RGB;  // Width * Height * 3 bytes, top row first
};

inline uint32_t readBigEndian32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Nothing when the bytes are not a PNG file libpng can read.
inline std::optional<DecodedPNG> DecodePNG(const std::string& bytes) {
  // Signature (8), IHDR length (4) and type (4), then the IHDR fields.
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
  DecodedPNG out;
  out.BitDepth = static_cast<uint8_t>(bytes[24]);
  out.ColorType = static_cast<uint8_t>(bytes[25]);
  out.Interlace = static_cast<uint8_t>(bytes[28]);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  out.Width = image.width;
  out.Height = image.height;
  out.RGB.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.RGB.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The number of pixels where the decoded picture differs from the raster
// (each raster byte stands for a grey pixel of that value), or -1 when the
// sizes differ.
inline int64_t CountMismatches(const DecodedPNG& png, const raster::Raster& img) {
  if (static_cast<int64_t>(png.Width) != img.Width() ||
      static_cast<int64_t>(png.Height) != img.Height()) {
    return -1;
  }
  int64_t mismatches = 0;
  std::vector<uint8_t> row(static_cast<size_t>(img.Width()));
  for (int64_t y = 0; y < img.Height(); ++y) {
    img.ReadRow(y, row.data());
    for (int64_t x = 0; x < img.Width(); ++x) {
      const uint8_t* p = &png.RGB[static_cast<size_t>((y * img.Width() + x) * 3)];
      const uint8_t v = row[static_cast<size_t>(x)];
      if (p[0] != v || p[1] != v || p[2] != v) ++mismatches;
    }
  }
  return mismatches;
}

}  // namespace testing_support
