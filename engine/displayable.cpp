/*
 * Line-style escaping of outside text before it is shown or logged.
 */
#include "engine/displayable.h"

#include "base/text.h"

namespace halvex {

std::string Displayable(std::string_view text) {
  return Escaped(text, EscapeStyle::kLine);
}

}  // namespace halvex
