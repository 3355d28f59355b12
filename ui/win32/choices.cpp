/*
 * Builds the Windows port names and the application title from plain strings.
 */
#include "ui/win32/choices.h"

namespace halvex {

std::string PortListEntry(int port_index) {
  return "COM" + std::to_string(port_index + 1);
}

std::string PortName(int port_index) {
  return "\\\\.\\" + PortListEntry(port_index);
}

std::string TitleFromModulePath(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A name whose only dot is its first character is kept whole, so ".hidden" does not become
  // empty.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace halvex
