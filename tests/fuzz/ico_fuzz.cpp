// The build's icon decoder on arbitrary files: it reads the first image of
// an .ico (bitmap or PNG) and must refuse what it cannot read, never read past
// the file or hand back pixels that disagree with the size it reports.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "ico_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded =
      window_icon::decode_first_ico_image(std::span<const std::uint8_t>(data, size));
  if (decoded) {
    FUZZ_CHECK(decoded->width > 0 && decoded->height > 0, "an image without pixels");
    FUZZ_CHECK(decoded->rgba.size() == std::size_t{decoded->width} * decoded->height * 4,
               "pixels that disagree with the size");
  }
  return 0;
}
