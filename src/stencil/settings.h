// The process-wide settings, filled from the command line at start-up and
// only read afterwards. Stages take them as a parameter.
#pragma once

namespace stencil {

// The model's layout: a box per pixel run, one closed surface on the pixel
// staircase, or one with straight walls at every angle.
enum class MeshLayout { Boxes, Solid, Smooth };
// Which side of the board the stencil is for. Auto is resolved by the run
// from the paste file; the builder mirrors the model for Bottom only.
enum class StencilSide { Auto, Top, Bottom };

struct Settings {
  double StencilHeight = 0.2;  // mm
  double WallHeight = 2;       // mm
  double WallThickness = 1;    // mm
  double DPI = 1000;           // dots per inch
  bool KeepPNG = false;
  StencilSide Side = StencilSide::Auto;
  double OpeningOffset = 0;  // mm, growing (positive) or shrinking every opening
  double WallClearance = 0;  // mm of open ring between the board and the wall
  MeshLayout Mesh = MeshLayout::Boxes;
  // mm: a drawing wider or taller is refused before it is painted (more than
  // any printer's bed; a kilometre-wide outline would take the machine's memory)
  double MaxDrawingMM = 2000;
  double BoardThickness = 0;  // mm; 0: not known (a job file may state it)
  double LayerHeight = 0;     // mm of the printer's layers; 0: not given
  double Nozzle = 0.4;        // mm, the FDM nozzle the print is predicted for; 0: no prediction
};

}  // namespace stencil
