/*
 * Whole-file binary reading and writing for the image tools: a failed read gives nothing, and a
 * write counts only when every byte went out and the close succeeded.
 */
#include "tools/image_files.h"

#include <cstdio>

namespace halvex::tools {

std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // A zero from fread means either end of file or an error; ferror tells them apart, so a read
  // that failed partway gives no partial image.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out && std::fclose(out) != 0) written = false;
  return written;
}

}  // namespace halvex::tools
