// The Gerber reader on arbitrary bytes, linked with the reading library alone.
// Beyond not crashing, the model it makes must hold together: every index a
// command or an aperture carries names an entry of the state's tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"

namespace {

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

void checkCommands(const std::vector<gerber::GerberCommand>& commands,
                   const gerber::GerberState& state) {
  for (const gerber::GerberCommand& c : commands) {
    switch (c.Type) {
      case gerber::CommandType::Transform:
        check(c.Index < state.Transforms.size());
        break;
      case gerber::CommandType::StepRepeatBegin:
        check(c.Index < state.StepRepeats.size());
        break;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const gerber::Expected<gerber::GerberFile> read = gerber::ReadGerber(text);
  if (!read.ok()) {
    return 0;
  }
  const gerber::GerberFile& file = read.value();
  checkCommands(file.Commands, file.State);
  for (const auto& block : file.State.Blocks) {
    checkCommands(block, file.State);
  }
  for (const auto& [code, aperture] : file.State.Apertures) {
    if (aperture.Kind == gerber::ApertureKind::Block) {
      check(aperture.BlockIndex < file.State.Blocks.size());
    }
  }
  check(file.State.Notes.size() <= gerber::kMaxNotes);
  return 0;
}
