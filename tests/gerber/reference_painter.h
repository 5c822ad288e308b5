// A literal, slow painter kept as the oracle for the optimised one: every
// shape pixel by pixel, every stroke stamp by stamp, exactly in the order and
// with the arithmetic the painting rules give. Only for values whose products
// fit a 64-bit integer.
#pragma once

#include <cstdint>
#include <utility>

#include "gerber/model.h"
#include "gerber/raster.h"

namespace reference {

void drawCircle(gerber::Raster& img, int64_t x0, int64_t y0, int64_t r,
                uint8_t value = gerber::Raster::kWhite);

void drawAperture(const gerber::GerberFile& file, gerber::Raster& img, int64_t x, int64_t y,
                  const gerber::Aperture& ap, double scale, uint8_t value = gerber::Raster::kWhite);

void drawLine(const gerber::GerberFile& file, gerber::Raster& img, int64_t x1, int64_t y1,
              int64_t x2, int64_t y2, const gerber::Aperture& ap, double scale,
              uint8_t value = gerber::Raster::kWhite);

// Only the stamps i = first … last of the stroke from (x1, y1) to (x2, y2),
// each where the literal rule puts it; for strokes too long to stamp in full.
void drawLineStamps(const gerber::GerberFile& file, gerber::Raster& img, int64_t x1, int64_t y1,
                    int64_t x2, int64_t y2, const gerber::Aperture& ap, double scale, int64_t first,
                    int64_t last);

// The stamp i of that stroke.
std::pair<int64_t, int64_t> stampAt(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t i);

// Its number of steps.
int64_t strokeSteps(int64_t x1, int64_t y1, int64_t x2, int64_t y2);

}  // namespace reference
