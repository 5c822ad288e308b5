#include "stencil/mirror.h"

#include <algorithm>

namespace stencil {

void MirrorLeftRight(BoxModel& mesh, int64_t frameWidth) {
  auto& runs = mesh.Runs;
  for (size_t begin = 0; begin < runs.size();) {
    size_t end = begin + 1;
    while (end < runs.size() && runs[end].Row == runs[begin].Row) {
      ++end;
    }
    for (size_t i = begin; i < end; ++i) {
      runs[i].StartX = frameWidth - runs[i].StartX - runs[i].Length;
    }
    std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(begin),
                 runs.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
}

}  // namespace stencil
