/*
 * Builds the board and wall masks by repeated breadth-first growth over side neighbours. White
 * pixels are grown by the gap limit, a flood from pixel 0 marks what lies outside them, and that
 * outside is grown back by the same limit. What it does not reach is board, and growing the board
 * gives the wall. One distance array serves all three growths, so it is refilled before each.
 */
#include "stencil/reference_masks.h"

#include <deque>

namespace testing_support {
namespace {

constexpr int kDx[4] = {0, 0, 1, -1};
constexpr int kDy[4] = {1, -1, 0, 0};

// Breadth-first growth from the queued seeds up to `limit` steps, marking
// every pixel it reaches in `target`.
void Grow(std::deque<int64_t> queue, std::vector<int64_t>& dist, int64_t limit,
          std::vector<bool>& target, int64_t width, int64_t height) {
  while (!queue.empty()) {
    const int64_t idx = queue.front();
    queue.pop_front();
    const int64_t d = dist[idx];
    // A pixel at the limit is marked but not expanded: with limit 2, a seed marks distances 1 and
    // 2.
    if (d >= limit) {
      continue;
    }
    const int64_t cx = idx % width;
    const int64_t cy = idx / width;
    for (int k = 0; k < 4; ++k) {
      const int64_t nx = cx + kDx[k];
      const int64_t ny = cy + kDy[k];
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) {
        continue;
      }
      const int64_t nIdx = nx + width * ny;
      // -1 means unreached. The queue is first in, first out, so the first visit gives the
      // shortest distance.
      if (dist[nIdx] == -1) {
        dist[nIdx] = d + 1;
        target[nIdx] = true;
        queue.push_back(nIdx);
      }
    }
  }
}

}  // namespace

ReferenceMasks ReferenceWallMask(const raster::Raster& img, int64_t gapPixels,
                                 int64_t thicknessPixels) {
  const int64_t width = img.Width();
  const int64_t height = img.Height();
  const int64_t size = width * height;
  const auto n = static_cast<size_t>(size);

  std::vector<bool> isOutline(n);
  std::deque<int64_t> outlineQueue;
  for (int64_t i = 0; i < size; ++i) {
    if (img.IsWhite(i % width, i / width)) {
      isOutline[i] = true;
      outlineQueue.push_back(i);
    }
  }

  std::vector<int64_t> dist(n);
  for (int64_t i = 0; i < size; ++i) {
    dist[i] = isOutline[i] ? 0 : -1;
  }
  // Starts as a copy because Grow marks only newly reached pixels, never its seeds.
  std::vector<bool> dilatedOutline = isOutline;
  Grow(outlineQueue, dist, gapPixels, dilatedOutline, width, height);

  std::vector<bool> isOutside(n);
  // If growth covers pixel 0, nothing is outside and the whole image becomes board.
  if (size > 0 && !dilatedOutline[0]) {
    isOutside[0] = true;
    std::deque<int64_t> fQueue{0};
    while (!fQueue.empty()) {
      const int64_t idx = fQueue.front();
      fQueue.pop_front();
      const int64_t cx = idx % width;
      const int64_t cy = idx / width;
      for (int k = 0; k < 4; ++k) {
        const int64_t nx = cx + kDx[k];
        const int64_t ny = cy + kDy[k];
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) {
          continue;
        }
        const int64_t nIdx = nx + width * ny;
        if (!isOutside[nIdx] && !dilatedOutline[nIdx]) {
          isOutside[nIdx] = true;
          fQueue.push_back(nIdx);
        }
      }
    }
  }

  std::deque<int64_t> oQueue;
  for (int64_t i = 0; i < size; ++i) {
    dist[i] = isOutside[i] ? 0 : -1;
    if (isOutside[i]) {
      oQueue.push_back(i);
    }
  }
  std::vector<bool> isOutsideExpanded = isOutside;
  // In a row of 7 with white at 4 and gap 2, growth covers 2 to 6, outside 0 to 1 expands to 3,
  // and board is 4 to 6.
  Grow(oQueue, dist, gapPixels, isOutsideExpanded, width, height);

  ReferenceMasks result;
  result.IsBoard.resize(n);
  for (int64_t i = 0; i < size; ++i) {
    result.IsBoard[i] = !isOutsideExpanded[i];
  }

  std::deque<int64_t> wQueue;
  for (int64_t i = 0; i < size; ++i) {
    dist[i] = result.IsBoard[i] ? 0 : -1;
    if (result.IsBoard[i]) {
      wQueue.push_back(i);
    }
  }
  // Starts all false, so board pixels, being seeds, stay out of the wall.
  result.IsWall.resize(n);
  Grow(wQueue, dist, thicknessPixels, result.IsWall, width, height);
  return result;
}

}  // namespace testing_support
