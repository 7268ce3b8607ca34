#pragma once

// Punycode (RFC 3492) decoding of the part of a host label after "xn--".

#include <optional>
#include <string>
#include <string_view>

namespace ondrava::url_detail {

// The decoded code points, or nothing when `encoded` is not valid punycode
// (bad digit, overflow, a result outside Unicode scalar values).
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace ondrava::url_detail
