// ComputeBoardMasks: from the outline raster, the board (the outline and what it
// encloses, breaks up to 2 × 0.5 mm closed) and a wall band around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace stencil {

// The board of masks: its pixel count and the smallest rectangle of
// pixels holding it (MaxX < MinX when there is none). The board holds every
// outline pixel, so the rectangle is the outline's extent too.
struct BoardMeasure {
  int64_t Pixels = 0;
  int64_t MinX = 0;
  int64_t MinY = 0;
  int64_t MaxX = -1;
  int64_t MaxY = -1;
  bool operator==(const BoardMeasure&) const = default;
};

// Both masks, a cell of two bits per pixel (kWall, kBoard). Each row of
// cells is whole 64-bit words: cell x is bits 2 (x % 32) and 2 (x % 32) + 1
// of word x / 32; the bits past the row's width are clear.
struct BoardMasks {
  static constexpr uint8_t kWall = 1;
  static constexpr uint8_t kBoard = 2;
  using Word = uint64_t;
  static constexpr int64_t kCellsPerWord = 32;
  // The words of a row of `width` >= 0 cells.
  static constexpr int64_t RowWords(int64_t width) {
    return width / kCellsPerWord + (width % kCellsPerWord != 0 ? 1 : 0);
  }
  // Cell x of a row.
  static uint8_t CellOf(const Word* row, int64_t x) {
    return static_cast<uint8_t>((row[x / kCellsPerWord] >> (2 * (x % kCellsPerWord))) & 3);
  }
  // A word of 32 cells, each `cell`.
  static constexpr Word Filled(uint8_t cell) { return Word{0x5555555555555555ULL} * cell; }

  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Stride = 0;       // words per row
  raster::Frame Placement;  // the outline raster's
  std::vector<Word, raster::FrameAllocator<Word>> Cells;

  // Masks of width × height cells, all 0.
  static BoardMasks Blank(int64_t width, int64_t height);

  uint64_t Bytes() const { return Cells.size() * sizeof(Word); }
  Word* Row(int64_t y) { return Cells.data() + y * Stride; }
  const Word* Row(int64_t y) const { return Cells.data() + y * Stride; }
  uint8_t Cell(int64_t x, int64_t y) const { return CellOf(Row(y), x); }
  void SetCell(int64_t x, int64_t y, uint8_t v) {
    Word& word = Row(y)[x / kCellsPerWord];
    const int shift = static_cast<int>(2 * (x % kCellsPerWord));
    word = (word & ~(Word{3} << shift)) | (Word{v & 3u} << shift);
  }
  // Row y as Width bytes, one cell each, and back.
  void ReadRow(int64_t y, uint8_t* out) const;
  void WriteRow(int64_t y, const uint8_t* in);

  // Cell x + Width × y.
  bool isWall(size_t idx) const { return (cellAt(idx) & kWall) != 0; }
  bool isBoard(size_t idx) const { return (cellAt(idx) & kBoard) != 0; }

 private:
  uint8_t cellAt(size_t idx) const {
    const auto i = static_cast<int64_t>(idx);
    return Cell(i % Width, i / Width);
  }
};

// The first cell of row[from, to) on the board (`board`) or off it, or `to`.
int64_t FindBoardCell(const BoardMasks::Word* row, int64_t from, int64_t to, bool board);

// The distance in millimetres over which breaks in the outline are closed.
inline constexpr double kGapClosingMM = 0.5;

// An outline pixel is a painted (white) one.

// `quotient` (millimetres over millimetres per pixel) as a whole number of
// pixels: truncated, at least 1, and at most `maxPixels`, which NaN and
// +infinity also give. Beyond `maxPixels` a growth changes nothing any more.
int64_t PixelCount(double quotient, int64_t maxPixels);

BoardMeasure MeasureBoard(const BoardMasks& masks);

// `thicknessMM` is the wall thickness; the pixel size is the raster's.
// Uses two bits per pixel (the result itself) plus a span stack for the flood
// and a row's worth of runs per growth; the time is linear in the pixels
// whatever the thickness. With `board`, also MeasureBoard of the result,
// taken as the last pass leaves each row rather than in a pass of its own.
BoardMasks ComputeBoardMasks(const raster::Raster& img, double thicknessMM,
                             BoardMeasure* board = nullptr);
// The same, the raster freed once the masks are made.
BoardMasks ComputeBoardMasks(raster::Raster&& img, double thicknessMM,
                             BoardMeasure* board = nullptr);

}  // namespace stencil
