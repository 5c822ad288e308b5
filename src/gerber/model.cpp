#include "gerber/model.h"

namespace gerber {

std::string_view CommandTypeName(CommandType type) {
  switch (type) {
    case CommandType::Move:
      return "MOVE";
    case CommandType::Draw:
      return "DRAW";
    case CommandType::Flash:
      return "FLASH";
    case CommandType::Aperture:
      return "APERTURE";
  }
  return "MOVE";
}

GerberFile NewGerberFile() { return GerberFile{}; }

}  // namespace gerber
