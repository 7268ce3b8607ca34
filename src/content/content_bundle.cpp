#include "content/content_bundle.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

#ifdef ONDRAVA_BROTLI_PACKED_DICTIONARY
// The decoder of this build holds no dictionary of its own; it reads the one
// it is given.
extern "C" void BrotliSetDictionaryData(const std::uint8_t* data);
#endif

namespace ondrava {

#ifdef ONDRAVA_BROTLI_PACKED_DICTIONARY
// Generated: the dictionary as a stream that does not refer to it.
std::span<const std::uint8_t> packed_brotli_dictionary();
#endif

namespace {

// The decoder trusts nothing about the stream, but the stream decides how much
// it expands to; the largest file the bundle could sensibly hold caps that.
constexpr std::size_t max_decompressed_size = std::size_t{64} << 20;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out(
      std::clamp<std::size_t>(compressed.size(), 1, max_decompressed_size));
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        if (out.size() >= max_decompressed_size) return std::nullopt;
        out.resize(std::min(out.size() * 2, max_decompressed_size));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

// A decoder built without its 122,784-byte dictionary (the cross build's) gets
// it from a packed copy, unpacked once before the first stream that may use its words.
// Should that fail, the dictionary stays unset, and a stream that refers to it
// fails to decompress like any broken one.
void prepare_dictionary() {
#ifdef ONDRAVA_BROTLI_PACKED_DICTIONARY
  constexpr std::size_t dictionary_size = 122784;  // RFC 7932, appendix A
  // Kept for the whole run: the decoder reads the words from here from now on.
  static const std::optional<std::vector<std::uint8_t>> words =
      decompress(packed_brotli_dictionary());
  [[maybe_unused]] static const bool given = [] {
    if (!words || words->size() != dictionary_size) return false;
    BrotliSetDictionaryData(words->data());
    return true;
  }();
#endif
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ContentBundle::lookup(std::string_view key) const {
  const auto found = std::ranges::lower_bound(entries, key, {}, &ContentEntry::path);
  if (found == entries.end() || found->path != key) return std::nullopt;
  prepare_dictionary();
  return decompress(found->compressed);
}

}  // namespace ondrava
