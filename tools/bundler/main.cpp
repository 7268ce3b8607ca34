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
//
//   ondrava_bundler --dictionary FILE --output FILE.cpp [--namespace NS] [--function NAME]
//
// packs the Brotli decoder's own dictionary (FILE, its 122,784 bytes) into a
// stream that does not refer to it, for a decoder built without the dictionary.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path input;
  fs::path output;
  bundler::CodeNames names;
  bundler::BundleOptions bundle;
  std::optional<fs::path> expanded_dir;
  std::optional<fs::path> dictionary;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "ondrava_bundler: " << message << '\n';
  std::exit(1);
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
      if (!bundler::is_identifier(value, bundler::NameKind::qualified))
        die("not a namespace name: " + value);
      options.names.name_space = value;
    } else if (flag == "--function") {
      if (!bundler::is_identifier(value, bundler::NameKind::unqualified))
        die("not a function name: " + value);
      options.names.function = value;
    } else if (flag == "--start-url") {
      if (!bundler::is_safe_start_url(value)) {
        die("start URL holds characters unsafe in a script: " + value);
      }
      options.bundle.start_url = value;
    } else if (flag == "--expanded-dir") {
      options.expanded_dir = value;
    } else if (flag == "--store-raw") {
      options.bundle.store_raw.insert(value);
    } else if (flag == "--dictionary") {
      options.dictionary = value;
    } else {
      die("unknown option " + std::string(flag));
    }
  }
  if (options.output.empty()) die("--output is required");
  if (options.input.empty() == !options.dictionary)
    die("one of --input and --dictionary is required");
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

std::vector<bundler::SourceFile> read_folder(const fs::path& input) {
  std::error_code error;
  if (!fs::is_directory(input, error)) die("content folder not found: " + input.string());
  std::vector<bundler::SourceFile> files;
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (!item.is_regular_file()) continue;
    files.push_back(
        {bundler::key_of(item.path().lexically_relative(input)), read_file(item.path())});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  if (options.dictionary) {
    const auto source =
        bundler::generate_packed_dictionary(options.names, read_file(*options.dictionary));
    if (!source) die(source.error());
    write_if_changed(options.output, *source);
    return 0;
  }
  const auto files = bundler::bundle_files(read_folder(options.input), options.bundle);
  if (!files) die(files.error());
  const auto source = bundler::generate_source(options.names, *files);
  if (!source) die(source.error());
  if (options.expanded_dir) {
    for (const auto& file : *files) {
      write_if_changed(*options.expanded_dir / fs::path(file.key.substr(1)), file.content);
    }
  }
  write_if_changed(options.output, *source);
  return 0;
}
