#include "doorkit/prompts.h"

#include <stdexcept>

namespace harrow {

void DoorFunction(Door& door) { throw std::logic_error("unbuilt: DoorFunction"); }
void EraseLine(Door& door) { throw std::logic_error("unbuilt: EraseLine"); }
void ShowFile(Door& door, std::string_view name, int useGraphicsVariant, int pageMode,
              int waitAtEnd) { throw std::logic_error("unbuilt: ShowFile"); }

}  // namespace harrow
