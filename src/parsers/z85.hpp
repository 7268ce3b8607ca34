#pragma once

// Z85 (ZeroMQ RFC 32): four bytes as a big-endian number, written as five
// base-85 digits, most significant first.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ondrava {

// The input's length must be a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The input's length must be a multiple of 5, every character a Z85 digit, and
// every group at most 0xFFFFFFFF.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace ondrava
