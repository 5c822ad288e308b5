/*
 * Each WriteSTL overload here ignores its model, touches no file and returns an error value that
 * names the target.
 */
#include "stencil/stl.h"

namespace stencil {

// Placeholder until the writer lands.
std::optional<gerber::Error> WriteSTL(const std::string& filename, const Mesh&) {
  return gerber::Error{"write " + filename + ": not implemented"};
}
std::optional<gerber::Error> WriteSTL(const std::string& filename, const TriangleList&) {
  return gerber::Error{"write " + filename + ": not implemented"};
}

}  // namespace stencil
