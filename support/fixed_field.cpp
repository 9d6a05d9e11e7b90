/*
 * Cuts first, then pads, so the result is exactly width characters.
 */
#include "support/fixed_field.h"

namespace harrow {

std::string FitToWidth(std::string_view text, std::size_t width) {
  std::string result(text.substr(0, width));
  result.resize(width, ' ');
  return result;
}

}  // namespace harrow
