#pragma once

// Percent-encoding and -decoding as URLs use them. Text is UTF-8; every byte
// outside ASCII belongs to every encode set, so encoding byte by byte gives the
// same result as encoding code point by code point.

#include <string>
#include <string_view>

namespace ondrava::url_detail {

// Each set contains the one before it, except that the fragment set and the
// query set both extend the C0 control set in different ways.
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` to `out`, writing each byte of `set` as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

}  // namespace ondrava::url_detail
