// nozzle_forecast: the tool's print prediction per opening, as a table, for
// calibrating it against the print check (bench/nozzle_calibration.py).
//
//   build/nozzle_forecast [--dpi=1000] [--height=0.2] --nozzle=0.4 paste.gtp [outline.gko]
//
// Standard output: a tab-separated row per opening (id, x_mm, y_mm in the
// model, area_mm2, web_mm, width_mm, kept, fate).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gerber/reader.h"
#include "pipeline/build.h"

// Turns the arguments into settings and one or two paths, reads those Gerber files and runs the
// stencil build on them. The table is printed from inside that build, by the PrintPredicted
// callback; the returned model is only tested for an error. Exit status is 2 for bad usage and 1
// for a failed read or build.
int main(int argc, char** argv) {
  stencil::Settings settings;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Matches only at the start of the argument and leaves the target untouched otherwise:
    // "--dpi=500" has the prefix "--dpi=", so strtod starts at "500".
    auto number = [&](const char* name, double& target) {
      const std::string prefix = std::string("--") + name + "=";
      if (arg.rfind(prefix, 0) != 0) {
        return false;
      }
      target = std::strtod(arg.c_str() + prefix.size(), nullptr);
      return true;
    };
    if (!number("dpi", settings.DPI) && !number("height", settings.StencilHeight) &&
        !number("nozzle", settings.Nozzle) && !number("opening-offset", settings.OpeningOffset)) {
      paths.push_back(arg);
    }
  }
  // Written as !(x > 0) so that a NaN, which strtod accepts as text, is refused along with zero
  // and negatives.
  if (paths.empty() || paths.size() > 2 || !(settings.Nozzle > 0)) {
    std::fprintf(stderr,
                 "usage: nozzle_forecast [--dpi=D] [--height=H] --nozzle=N paste [outline]\n");
    return 2;
  }
  gerber::Expected<gerber::GerberFile> paste = gerber::ReadGerberFile(paths[0]);
  if (!paste) {
    std::fprintf(stderr, "%s\n", paste.error().Message.c_str());
    return 1;
  }
  // Declared outside the branch because BuildStencil gets a pointer into it, or null without an
  // outline path.
  std::optional<gerber::GerberFile> outline;
  if (paths.size() == 2) {
    gerber::Expected<gerber::GerberFile> o = gerber::ReadGerberFile(paths[1]);
    if (!o) {
      std::fprintf(stderr, "%s\n", o.error().Message.c_str());
      return 1;
    }
    outline = std::move(o).value();
  }
  pipeline::BuildProgress progress;
  progress.PrintNozzles = {settings.Nozzle};
  progress.PrintPredicted = [](const stencil::PrintPrediction& p, const raster::Raster&,
                               const stencil::BoardMasks*) {
    std::printf("id\tx_mm\ty_mm\tarea_mm2\tweb_mm\twidth_mm\tkept\tfate\n");
    // Index 0 is the single nozzle requested above; Fate and Kept run parallel to Openings.
    const stencil::NozzleForecast& f = p.Nozzles[0];
    for (size_t o = 0; o < p.Openings.size(); ++o) {
      const stencil::OpeningSite& s = p.Openings[o];
      const char* fate = f.Fate[o] == stencil::PrintFate::Merged   ? "merged"
                         : f.Fate[o] == stencil::PrintFate::Closed ? "closed"
                                                                   : "printed";
      // Ids start at 1. Centres scale by the pitch, areas by its square: at 0.0254 mm, 1000 pixels
      // print as 0.645160.
      std::printf("%zu\t%.4f\t%.4f\t%.6f\t%.4f\t%.4f\t%.4f\t%s\n", o + 1, s.CentreX * p.PitchMM,
                  s.CentreY * p.PitchMM, static_cast<double>(s.AreaPixels) * p.PitchMM * p.PitchMM,
                  s.WebMM, s.WidthMM, f.Kept[o], fate);
    }
  };
  gerber::Expected<pipeline::StencilModel> model =
      pipeline::BuildStencil(paste.value(), outline ? &*outline : nullptr, settings, progress);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().Message.c_str());
    return 1;
  }
  return 0;
}
