// The check of a folder of image files against the release (images/release.h)
// before a build embeds them: every file present, of the release's length; for
// the four resource images the container (magic, reserved bytes, payload sum,
// payload length); "SIMG" and the version bytes behind 97 77 in the chip
// images; and the release's reference sum of every image. Pure: the caller
// reads the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/release.h"

namespace halvex::tools {

// One line per failure, "rx.bin: payload sum at 0x8: found 0x0001, expected
// 0x0002", in the order of the image's bytes; none when `bytes` is the
// release's image. A wrong length gives that line alone: nothing else of the
// file can be judged against the release then.
std::vector<std::string> CheckImage(const ReleaseImage& image, const std::vector<uint8_t>& bytes);

// The line for a file that is not in `folder`.
std::string MissingFileLine(const ReleaseImage& image, const std::string& folder);

}  // namespace halvex::tools
