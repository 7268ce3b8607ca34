#include "bundle.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>

#include <brotli/encode.h>

namespace bundler {

bool is_identifier(std::string_view text, NameKind kind) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (kind == NameKind::qualified && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      ++i;
      continue;
    }
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// The address lands inside a string literal of an inline script; a quote,
// backslash or angle bracket could end the literal or the script element, so
// such an address is refused rather than escaped into something else.
bool is_safe_start_url(std::string_view url) {
  if (url.empty()) return false;
  return std::ranges::all_of(url, [](char c) {
    return c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '\\' && c != '<' && c != '>' &&
           c != '`';
  });
}

std::string key_of(const std::filesystem::path& relative) {
  std::string key;
  for (const auto& segment : relative) {
    key += '/';
    key += segment.generic_string();
  }
  return key;
}

std::expected<std::string, std::string> substitute_start_url(
    std::string_view key, std::string content, const std::optional<std::string>& start_url) {
  if (key != substituted_key) return content;
  const auto at = content.find(start_url_placeholder);
  if (at == std::string::npos) return content;
  if (!start_url) {
    return std::unexpected(std::string(key) + " holds the start URL placeholder; pass --start-url");
  }
  if (!is_safe_start_url(*start_url)) {
    return std::unexpected("start URL holds characters unsafe in a script: " + *start_url);
  }
  content.replace(at, start_url_placeholder.size(), *start_url);
  return content;
}

int window_bits_for(std::size_t size) {
  // The smallest window that covers the file keeps the decoder's ring buffer
  // small; the format allows 2^10 to 2^24 bytes less 16.
  int window_bits = BROTLI_MIN_WINDOW_BITS;
  while (window_bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window_bits) - 16 < size) {
    ++window_bits;
  }
  return window_bits;
}

namespace {

std::expected<std::vector<std::uint8_t>, std::string> compress_at(std::string_view content,
                                                                  int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) return std::unexpected("file too large to compress");
  std::vector<std::uint8_t> out(size);
  if (BrotliEncoderCompress(quality, window_bits_for(content.size()), BROTLI_MODE_GENERIC,
                            content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                            &size, out.data()) == BROTLI_FALSE) {
    return std::unexpected("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::optional<std::string> refusal_of_names(const CodeNames& names) {
  if (!is_identifier(names.name_space, NameKind::qualified)) {
    return "not a namespace name: " + names.name_space;
  }
  if (!is_identifier(names.function, NameKind::unqualified)) {
    return "not a function name: " + names.function;
  }
  return std::nullopt;
}

// A read-only array of `bytes`, sixteen to a line.
void write_byte_array(std::ostream& out, std::string_view name,
                      std::span<const std::uint8_t> bytes) {
  out << "constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
  }
  if (bytes.empty()) out << "0";  // an empty array is ill-formed; a span of it stays empty
  out << "\n};\n\n";
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(std::string_view content) {
  return compress_at(content, BROTLI_MAX_QUALITY);
}

// Octal escapes rather than hex ones: they end after three digits whatever
// follows. '?' is escaped too, so that no "??x" trigraph can form.
std::string c_string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
      out += escaped;
    }
  }
  out += '"';
  return out;
}

std::expected<std::vector<BundledFile>, std::string> bundle_files(std::vector<SourceFile> files,
                                                                  const BundleOptions& options) {
  // Directory order differs between file systems; the table must not.
  std::ranges::sort(files, {}, &SourceFile::key);
  std::vector<BundledFile> bundled;
  bundled.reserve(files.size());
  for (auto& file : files) {
    auto content = substitute_start_url(file.key, std::move(file.content), options.start_url);
    if (!content) return std::unexpected(std::move(content.error()));
    BundledFile out{std::move(file.key), std::move(*content), {}};
    if (options.store_raw.contains(out.key)) {
      out.stored.assign(out.content.begin(), out.content.end());
    } else {
      auto stored = compress(out.content);
      if (!stored) return std::unexpected(out.key + ": " + stored.error());
      out.stored = std::move(*stored);
    }
    bundled.push_back(std::move(out));
  }
  for (const auto& key : options.store_raw) {
    if (!std::ranges::any_of(bundled, [&](const BundledFile& f) { return f.key == key; })) {
      return std::unexpected("--store-raw names no file: " + key);
    }
  }
  return bundled;
}

std::expected<std::string, std::string> generate_source(const CodeNames& names,
                                                        std::span<const BundledFile> files) {
  if (auto refusal = refusal_of_names(names)) return std::unexpected(std::move(*refusal));
  // The run-time lookup bisects the table: it must be sorted, keys distinct.
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {},
                           [&](std::size_t i) -> const std::string& { return files[i].key; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (files[order[i]].key == files[order[i - 1]].key) {
      return std::unexpected("two files share the key " + files[order[i]].key);
    }
  }

  std::ostringstream out;
  out << "// Generated by ondrava_bundler from the content folder; do not edit.\n"
      << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
      << "#include \"content/content_bundle.hpp\"\n\n"
      << "namespace " << names.name_space << " {\nnamespace {\n\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const BundledFile& file = files[order[i]];
    out << "// " << file.content.size() << " bytes of " << c_string_literal(file.key) << "\n";
    write_byte_array(out, "content_" + std::to_string(i), file.stored);
  }
  if (!files.empty()) {
    out << "constexpr ::ondrava::ContentEntry entries[] = {\n";
    for (std::size_t i = 0; i < order.size(); ++i) {
      const BundledFile& file = files[order[i]];
      out << "    {" << c_string_literal(file.key) << ", std::span<const std::uint8_t>(content_"
          << i << ", " << file.stored.size() << ")},\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "const ::ondrava::ContentBundle& " << names.function << "() {\n"
      << "  static constexpr ::ondrava::ContentBundle bundle{\n"
      << "      " << (files.empty() ? "{}" : "entries") << ",\n"
      << "      {},\n"  // global_csp_hashes
      << "      {},\n"  // page_csp_hashes
      << "  };\n  return bundle;\n}\n\n"
      << "}  // namespace " << names.name_space << "\n";
  return out.str();
}

std::expected<std::string, std::string> generate_packed_dictionary(const CodeNames& names,
                                                                   std::string_view dictionary) {
  if (auto refusal = refusal_of_names(names)) return std::unexpected(std::move(*refusal));
  if (dictionary.empty()) return std::unexpected("the dictionary is empty");
  // Qualities 0 and 1 copy only from what the stream itself has produced; from
  // 2 up the encoder may refer to the dictionary, the very words being packed.
  constexpr int self_contained_quality = 1;
  const auto packed = compress_at(dictionary, self_contained_quality);
  if (!packed) return std::unexpected("the dictionary: " + packed.error());

  std::ostringstream out;
  out << "// Generated by ondrava_bundler from the Brotli decoder's dictionary; do not edit.\n"
      << "#include <cstdint>\n#include <span>\n\n"
      << "namespace " << names.name_space << " {\nnamespace {\n\n"
      << "// " << dictionary.size() << " bytes\n";
  write_byte_array(out, "packed_dictionary", *packed);
  out << "}  // namespace\n\n"
      << "std::span<const std::uint8_t> " << names.function
      << "() { return packed_dictionary; }\n\n"
      << "}  // namespace " << names.name_space << "\n";
  return out.str();
}

}  // namespace bundler
