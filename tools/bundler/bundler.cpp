// Turns a content folder into generated C++: every file becomes one complete
// Brotli stream at the best quality, keyed by its path ("/index.html"), in a
// read-only table sorted bytewise so that the run-time lookup can bisect it.
//
//   ondrava_bundler --input DIR --output FILE.cpp [--namespace NS] [--function NAME]
//                   [--start-url URL] [--expanded-dir DIR] [--store-raw KEY]...
//
// --start-url      replaces the placeholder @ONDRAVA_START_URL@ in the folder's
//                  top-level index.html; a placeholder left without it is an error.
// --expanded-dir   receives every file exactly as bundled (after the replacement),
//                  so tests can compare the served bytes with the built ones.
// --store-raw      keeps that key's bytes uncompressed: a stream that cannot be
//                  decoded, which only test bundles want.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view start_url_placeholder = "@ONDRAVA_START_URL@";
constexpr std::string_view substituted_key = "/index.html";

struct Options {
  fs::path input;
  fs::path output;
  std::string name_space = "ondrava";
  std::string function = "compiled_content_bundle";
  std::optional<std::string> start_url;
  std::optional<fs::path> expanded_dir;
  std::set<std::string> store_raw;
};

struct BundledFile {
  std::string key;
  std::string content;  // as bundled, after the placeholder replacement
  std::vector<std::uint8_t> stored;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "ondrava_bundler: " << message << '\n';
  std::exit(1);
}

bool is_identifier(std::string_view text, bool allow_scope) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (allow_scope && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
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

Options parse_options(int argc, char** argv) {
  Options options;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (i + 1 >= args.size()) die("missing value after " + std::string(flag));
    const std::string value(args[++i]);
    if (flag == "--input") {
      options.input = value;
    } else if (flag == "--output") {
      options.output = value;
    } else if (flag == "--namespace") {
      if (!is_identifier(value, true)) die("not a namespace name: " + value);
      options.name_space = value;
    } else if (flag == "--function") {
      if (!is_identifier(value, false)) die("not a function name: " + value);
      options.function = value;
    } else if (flag == "--start-url") {
      if (!is_safe_start_url(value)) die("start URL holds characters unsafe in a script: " + value);
      options.start_url = value;
    } else if (flag == "--expanded-dir") {
      options.expanded_dir = value;
    } else if (flag == "--store-raw") {
      options.store_raw.insert(value);
    } else {
      die("unknown option " + std::string(flag));
    }
  }
  if (options.input.empty() || options.output.empty()) die("--input and --output are required");
  return options;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (!in || error) die("cannot read " + path.string());
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.gcount() != static_cast<std::streamsize>(content.size()))
    die("cannot read " + path.string());
  return content;
}

void write_if_changed(const fs::path& path, std::string_view content) {
  std::error_code error;
  if (fs::exists(path, error) && read_file(path) == content) return;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) die("cannot write " + path.string());
}

// Key of a file: "/" and its path below the folder, segments joined by "/".
std::string key_of(const fs::path& relative) {
  std::string key;
  for (const auto& segment : relative) {
    key += '/';
    key += segment.generic_string();
  }
  return key;
}

std::vector<std::uint8_t> compress(std::string_view content) {
  // The smallest window that covers the file keeps the decoder's ring buffer
  // small; the format allows 2^10 to 2^24 bytes less 16.
  int window_bits = BROTLI_MIN_WINDOW_BITS;
  while (window_bits < BROTLI_MAX_WINDOW_BITS &&
         (std::size_t{1} << window_bits) - 16 < content.size()) {
    ++window_bits;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) die("file too large to compress");
  std::vector<std::uint8_t> out(size);
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            out.data()) == BROTLI_FALSE) {
    die("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::vector<BundledFile> collect(const Options& options) {
  std::error_code error;
  if (!fs::is_directory(options.input, error)) {
    die("content folder not found: " + options.input.string());
  }
  std::vector<BundledFile> files;
  for (const auto& item : fs::recursive_directory_iterator(options.input)) {
    if (!item.is_regular_file()) continue;
    BundledFile file;
    file.key = key_of(item.path().lexically_relative(options.input));
    file.content = read_file(item.path());
    files.push_back(std::move(file));
  }
  // Directory order differs between file systems; the table must not.
  std::ranges::sort(files, {}, &BundledFile::key);

  for (auto& file : files) {
    if (file.key == substituted_key) {
      const auto at = file.content.find(start_url_placeholder);
      if (at != std::string::npos) {
        if (!options.start_url)
          die(file.key + " holds the start URL placeholder; pass --start-url");
        file.content.replace(at, start_url_placeholder.size(), *options.start_url);
      }
    }
    if (options.store_raw.contains(file.key)) {
      file.stored.assign(file.content.begin(), file.content.end());
    } else {
      file.stored = compress(file.content);
    }
  }
  for (const auto& key : options.store_raw) {
    if (!std::ranges::any_of(files, [&](const BundledFile& f) { return f.key == key; })) {
      die("--store-raw names no file: " + key);
    }
  }
  return files;
}

// An ordinary string literal; octal escapes are used because, unlike hex
// escapes, they end after three digits whatever follows.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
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

std::string generate(const Options& options, const std::vector<BundledFile>& files) {
  std::ostringstream out;
  out << "// Generated by ondrava_bundler from the content folder; do not edit.\n"
      << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
      << "#include \"content/content_bundle.hpp\"\n\n"
      << "namespace " << options.name_space << " {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].content.size() << " bytes of " << literal(files[i].key) << "\n";
    out << "constexpr std::uint8_t content_" << i << "[] = {";
    const auto& stored = files[i].stored;
    for (std::size_t j = 0; j < stored.size(); ++j) {
      out << (j % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(stored[j]) << ',';
    }
    if (stored.empty()) out << "0";  // an empty array is ill-formed; the span below stays empty
    out << "\n};\n\n";
  }
  if (!files.empty()) {
    out << "constexpr ::ondrava::ContentEntry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {" << literal(files[i].key) << ", std::span<const std::uint8_t>(content_" << i
          << ", " << files[i].stored.size() << ")},\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "const ::ondrava::ContentBundle& " << options.function << "() {\n"
      << "  static constexpr ::ondrava::ContentBundle bundle{\n"
      << "      " << (files.empty() ? "{}" : "entries") << ",\n"
      << "      {},\n"  // global_csp_hashes
      << "      {},\n"  // page_csp_hashes
      << "  };\n  return bundle;\n}\n\n"
      << "}  // namespace " << options.name_space << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::vector<BundledFile> files = collect(options);
  if (options.expanded_dir) {
    for (const auto& file : files) {
      write_if_changed(*options.expanded_dir / fs::path(file.key.substr(1)), file.content);
    }
  }
  write_if_changed(options.output, generate(options, files));
  return 0;
}
