// Reading and writing the image files of the build's tools: whole files,
// binary, no partial results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvex::tools {

// The file's bytes, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path);

// Creates or replaces the file with `bytes`; false when it could not be
// written whole.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace halvex::tools
