// The process-wide settings, filled from the command line at start-up and
// only read afterwards. Stages take them as a parameter.
#pragma once

namespace stencil {

// The model's layout: a box per pixel run, or one closed surface.
enum class MeshLayout { Boxes, Solid };

struct Settings {
  double StencilHeight = 0.2;  // mm
  double WallHeight = 2;       // mm
  double WallThickness = 1;    // mm
  double DPI = 1000;           // dots per inch
  bool KeepPNG = false;
  MeshLayout Mesh = MeshLayout::Boxes;
};

}  // namespace stencil
