// Renders the product badge into the icon files of the bundle icon list:
//   icongen <badge.svg> <small-badge.svg> <output folder>
// The small badge serves the sizes up to small_badge_limit, where the full
// artwork's name and route would blur into noise.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "encode.hpp"
#include "render.hpp"

namespace {

constexpr std::uint32_t small_badge_limit = 48;
constexpr std::uint32_t ico_sizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};

struct PngOutput {
  const char* name;
  std::uint32_t size;
};
// The hicolor theme sizes: 16, 24 and 32 for menus and panels, 48 as every
// application's minimum, the rest for launchers and software centres.
constexpr PngOutput png_outputs[] = {
    {"16x16.png", 16}, {"24x24.png", 24},    {"32x32.png", 32},       {"48x48.png", 48},
    {"64x64.png", 64}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: icongen <badge.svg> <small-badge.svg> <output folder>\n");
    return 2;
  }
  try {
    const std::filesystem::path badge = argv[1];
    const std::filesystem::path small_badge = argv[2];
    const std::filesystem::path out_dir = argv[3];
    std::filesystem::create_directories(out_dir);
    auto render = [&](std::uint32_t size) {
      return icongen::render_svg(size <= small_badge_limit ? small_badge : badge, size);
    };

    std::vector<icongen::IcoImage> images;
    for (const auto size : ico_sizes) {
      const auto picture = render(size);
      images.push_back({size, size == 256 ? icongen::encode_png(picture)
                                          : icongen::encode_icon_bitmap(picture)});
    }
    write_file(out_dir / "icon.ico", icongen::encode_ico(images));
    for (const auto& png : png_outputs) {
      write_file(out_dir / png.name, icongen::encode_png(render(png.size)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "icongen: %s\n", error.what());
    return 1;
  }
  return 0;
}
