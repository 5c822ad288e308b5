#include "stencil/png.h"

namespace stencil {

// Placeholder until the encoder lands.
std::optional<gerber::Error> EncodePNG(OutputFile&, const gerber::Raster&) {
  return gerber::Error{"png: not implemented"};
}

}  // namespace stencil
