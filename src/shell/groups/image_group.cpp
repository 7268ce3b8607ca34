
/*
 * Turns pixels, encoded bytes or an image file into pictures that a page refers to by number, and
 * reads their size and pixels back. The creating commands all end in keep, which stores the
 * picture among the application's resources and answers with its rid; size and rgba then look that
 * rid up. Encoded input goes through decoded first, so bytes sent by the page and bytes read from
 * disk meet the same limit. The group itself holds no state.
 */
#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"
#include "shell/image_limits.hpp"
#include "shell/system.hpp"
#include "support/file_path.hpp"

namespace ondrava::shell {
namespace {

// Pixels travel to the page as a JSON array of numbers, about four characters
// a byte; larger pictures are refused rather than turned into a huge answer.
constexpr std::size_t max_returned_rgba = 4 * 1024 * 1024;

// A single bad element rejects the whole array, so callers never see a partial result. 0 and 255
// pass; 256, -1 and 1.5 do not. An empty array is accepted and gives an empty vector.
Result<std::vector<std::uint8_t>> byte_array(const nlohmann::json& args, std::string_view field) {
  const auto* value = args::find(args, field);
  if (value == nullptr || !value->is_array()) {
    return fail("argument \"" + std::string(field) + "\" must be an array of bytes");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    // The type test must come first: get would throw on a string and would silently convert a
    // fraction.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return fail("argument \"" + std::string(field) + "\" must be an array of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// Takes the image by value because its pixels are moved into the stored picture; both checks
// therefore come before the move.
Result<nlohmann::json> keep(CallContext& context, DecodedImage image) {
  // A backend's decoder holds to the same limits; checked again all the same.
  if (auto refusal = image_size_refusal(image.width, image.height)) return fail(*refusal);
  // Widening the first factor makes the product 64-bit. In 32 bits, 65536 x 65536 would wrap to 0
  // and match an empty buffer. A 2 x 3 picture needs 24 bytes.
  if (image.rgba.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail("the image data does not match its size");
  }
  auto rid = context.application.resources().add(std::make_shared<const Picture>(std::move(image)));
  if (!rid) return std::unexpected(rid.error());
  return *rid;
}

Result<nlohmann::json> decoded(CallContext& context, std::span<const std::uint8_t> bytes) {
  // The encoded size is checked before the decoder sees any data.
  if (auto refusal = encoded_image_refusal(bytes.size())) {
    return fail("the image cannot be decoded: " + *refusal);
  }
  auto image = context.application.backend().decode_image(bytes);
  if (!image) return fail("the image cannot be decoded: " + image.error().description);
  return keep(context, std::move(*image));
}

class ImageGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "image"; }
  std::span<const std::string_view> commands() const override { return image_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    if (command == "new") {
      auto width = args::unsigned_number(args, "width");
      if (!width) return std::unexpected(width.error());
      auto height = args::unsigned_number(args, "height");
      if (!height) return std::unexpected(height.error());
      // Checked before the pixel array is copied out of the JSON, and before the product and the
      // narrowing casts below use these numbers.
      if (auto refusal = image_size_refusal(*width, *height)) return fail(*refusal);
      auto rgba = byte_array(args, "rgba");
      if (!rgba) return std::unexpected(rgba.error());
      if (rgba->size() != *width * *height * 4) {
        return fail("argument \"rgba\" must hold width x height x 4 bytes");
      }
      return keep(context, DecodedImage{std::move(*rgba), static_cast<std::uint32_t>(*width),
                                        static_cast<std::uint32_t>(*height)});
    }
    if (command == "from_bytes") {
      auto bytes = byte_array(args, "bytes");
      if (!bytes) return std::unexpected(bytes.error());
      return decoded(context, *bytes);
    }
    if (command == "from_path") {
      auto path = args::text(args, "path");
      if (!path) return std::unexpected(path.error());
      auto bytes = read_bounded(*path);
      if (!bytes) return std::unexpected(bytes.error());
      return decoded(context, *bytes);
    }
    // The commands below work on a stored picture, so an unknown command with a bad rid reports
    // the rid first.
    auto rid = args::unsigned_number(args, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto picture = context.application.resources().picture(*rid);
    if (!picture) return std::unexpected(picture.error());
    if (command == "size") {
      return nlohmann::json{{"width", (*picture)->width}, {"height", (*picture)->height}};
    }
    if (command == "rgba") {
      // The limit itself is allowed: 1024 x 1024 is exactly 4194304 bytes and passes, 1025 x 1024
      // is refused.
      if ((*picture)->rgba.size() > max_returned_rgba) {
        return fail("the image is too large to return its pixels: more than " +
                    std::to_string(max_returned_rgba) + " bytes");
      }
      return nlohmann::json((*picture)->rgba);
    }
    return fail("Command " + std::string(command) + " not found");
  }

 private:
  static Result<std::vector<std::uint8_t>> read_bounded(const std::string& path) {
    auto read = system::read_file(path_from_utf8(path), ImageLimits::max_encoded_bytes);
    if (!read) return fail("cannot read \"" + path + "\": " + read.error().description);
    // A cut-off file is refused here, so the decoder is not handed the first part of a larger one.
    if (read->truncated) {
      return fail("\"" + path + "\" is larger than " +
                  std::to_string(ImageLimits::max_encoded_bytes) + " bytes");
    }
    // The bytes are a member of the read result, not a local variable, so without the move they
    // would be copied.
    return std::move(read->bytes);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_image_group() {
  return std::make_unique<ImageGroup>();
}

}  // namespace ondrava::shell
