// PixelCoder: the material class of every pixel of the stencil raster, row by
// row: no material, stencil sheet or wall, from the paste raster, the masks
// and the heights. Both meshers cut their models from these codes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gerber/error.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/settings.h"

namespace mesh {

// The four cells of a byte of masks' cells as four bytes.
constexpr std::array<std::array<uint8_t, 4>, 256> CellBytesTable() {
  std::array<std::array<uint8_t, 4>, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < 4; ++k) {
      table[v][k] = static_cast<uint8_t>((v >> (2 * k)) & 3u);
    }
  }
  return table;
}
inline constexpr std::array<std::array<uint8_t, 4>, 256> kCellBytes = CellBytesTable();

class PixelCoder {
 public:
  // Pixel classes: no material, stencil sheet, wall. Classes whose heights
  // are equal share one code, so their pixels merge.
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kSheet = 1;
  static constexpr uint8_t kWall = 2;

  // Errors: a height in use or the frame's extent beyond a 32-bit float (the
  // model file's numbers).
  static gerber::Expected<PixelCoder> Make(const raster::Raster& stencilImg,
                                           const stencil::BoardMasks* masks,
                                           const stencil::Settings& settings);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  // The height in millimetres of a code's material; 0 for kNone.
  double CodeHeight(uint8_t code) const { return codeHeight_[code]; }
  // True when some pixel may get the code kWall.
  bool HasWallCode() const { return wallCode_ == kWall; }
  bool HasSheetCode() const { return sheetCode_ == kSheet; }

  // Fills out[0, Width()) with the codes of row y. Always inlined: as a call
  // of its own the codes are not vectorized, five times slower.
  __attribute__((always_inline)) void Row(int64_t y, uint8_t* out) const {
    const raster::RowBits* src = img_->Bits(y);
    if (masks_ == nullptr) {
      codesOf(out, src, nullptr, width_);
    } else if (y < maskRows_) {
      codesOf(out, src, masks_->Row(y), maskWidth_);
      std::fill(out + maskWidth_, out + width_, kNone);
    } else {
      std::fill(out, out + width_, kNone);
    }
  }

 private:
  // Stencil material is the unpainted pixels (black); painted ones are paste
  // openings. The raster's row bits are read as bytes, 16 pixels at a time.
  static constexpr uint8_t kLastSolidByte = raster::Raster::kBlack;

  // The code of one pixel from its stencil byte and its mask cell: the wall
  // wins; stencil material needs a dark pixel on the board.
  uint8_t codeOf(uint8_t src, uint8_t cell) const {
    if ((cell & stencil::BoardMasks::kWall) != 0) {
      return wallCode_;
    }
    return (cell & stencil::BoardMasks::kBoard) != 0 && src <= kLastSolidByte ? sheetCode_ : kNone;
  }
  // The codes of `n` pixels. Fixed blocks of 16 bytes, which compilers turn
  // into vector code; `cells` null means every pixel is on the board. Most
  // of a frame is stretches of one cell under one paste colour (off the
  // board, or sheet between the openings): 64 such pixels are one code.
  __attribute__((always_inline)) void codesOf(uint8_t* out, const raster::RowBits* src,
                                              const stencil::BoardMasks::Word* cells,
                                              int64_t n) const {
    constexpr int64_t kBlock = 16;
    const uint8_t wallCode = wallCode_;
    const uint8_t sheetCode = sheetCode_;
    auto code = [wallCode, sheetCode](uint8_t s, uint8_t c) {
      if ((c & stencil::BoardMasks::kWall) != 0) {
        return wallCode;
      }
      return (c & stencil::BoardMasks::kBoard) != 0 && s <= kLastSolidByte ? sheetCode : kNone;
    };
    int64_t x = 0;
    for (; x + kBlock <= n; x += kBlock) {
      if (x % 64 == 0 && x + 64 <= n) {
        if (const int uniform =
                uniformCode(src[x >> 6], cells == nullptr ? nullptr : cells + x / 32);
            uniform >= 0) {
          std::memset(out + x, uniform, 64);
          x += 64 - kBlock;
          continue;
        }
      }
      uint8_t s[kBlock];
      uint8_t c[kBlock];
      std::memcpy(s, raster::kPixelBytes[raster::BitsByte(src, x)].Byte, 8);
      std::memcpy(s + 8, raster::kPixelBytes[raster::BitsByte(src, x + 8)].Byte, 8);
      if (cells != nullptr) {
        // Sixteen cells are half a word: four bytes of four cells each.
        const auto half = static_cast<uint32_t>(cells[x / 32] >> (2 * (x % 32)));
        for (int k = 0; k < 4; ++k) {
          std::memcpy(c + 4 * k, kCellBytes[(half >> (8 * k)) & 0xFFu].data(), 4);
        }
      } else {
        std::memset(c, stencil::BoardMasks::kBoard, kBlock);
      }
      for (int64_t i = 0; i < kBlock; ++i) {
        c[i] = code(s[i], c[i]);
      }
      std::memcpy(out + x, c, kBlock);
    }
    for (; x < n; ++x) {
      const uint8_t s = raster::WhiteAt(src, x) ? raster::Raster::kWhite : raster::Raster::kBlack;
      out[x] = codeOf(s, cells != nullptr ? stencil::BoardMasks::CellOf(cells, x)
                                          : stencil::BoardMasks::kBoard);
    }
  }

  // The one code of 64 pixels whose paste bits are `bits` and whose cells
  // (null: on the board) are the two words at `cells`, or -1 when they differ.
  __attribute__((always_inline)) int uniformCode(raster::RowBits bits,
                                                 const stencil::BoardMasks::Word* cells) const {
    if (bits != 0 && bits != ~raster::RowBits{0}) {
      return -1;
    }
    uint8_t cell = stencil::BoardMasks::kBoard;
    if (cells != nullptr) {
      cell = static_cast<uint8_t>(cells[0] & 3);
      if (cells[0] != cells[1] || cells[0] != stencil::BoardMasks::Filled(cell)) {
        return -1;
      }
    }
    return codeOf(bits == 0 ? raster::Raster::kBlack : raster::Raster::kWhite, cell);
  }

  const raster::Raster* img_ = nullptr;
  const stencil::BoardMasks* masks_ = nullptr;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t maskWidth_ = 0;
  int64_t maskRows_ = 0;
  uint8_t sheetCode_ = kNone;
  uint8_t wallCode_ = kNone;
  double codeHeight_[3] = {0, 0, 0};
};

}  // namespace mesh
