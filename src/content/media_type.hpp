#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ondrava {

// The media type that the content's leading bytes announce: HTML by its leading
// markup tag (any case, after leading white space), or one of the common binary
// signatures. Nothing when the bytes match no known signature.
std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> content);

// The media type of a local answer: the examined type unless the path ends in
// ".svg" (SVG text may well look like HTML), otherwise or when examination finds
// nothing or plain text, the type of the path's extension; "text/html" for an
// unknown extension or none.
std::string_view local_media_type(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace ondrava
