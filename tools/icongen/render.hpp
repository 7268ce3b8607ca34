#pragma once

#include <cstdint>
#include <filesystem>

#include "encode.hpp"

namespace icongen {

// Renders the SVG file scaled to fill size x size pixels. Throws
// std::runtime_error with a description when the file cannot be rendered.
Picture render_svg(const std::filesystem::path& svg, std::uint32_t size);

}  // namespace icongen
