#pragma once

// Handles that pages hold on host objects (pictures and menu nodes). UI thread
// only.

#include <cstdint>
#include <map>
#include <memory>
#include <variant>

#include "shell/backend.hpp"
#include "shell/menu_model.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

using Picture = DecodedImage;
using Resource = std::variant<std::shared_ptr<const Picture>, std::shared_ptr<MenuNode>>;
using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  // A page could otherwise grow the table without bound.
  static constexpr std::size_t max_resources = 65536;

  Result<ResourceId> add(Resource resource);
  // The resource, or an error naming the id and the expected kind.
  Result<std::shared_ptr<const Picture>> picture(std::uint64_t id) const;
  Result<std::shared_ptr<MenuNode>> menu_node(std::uint64_t id) const;
  Result<void> close(std::uint64_t id);
  std::size_t size() const { return resources_.size(); }

 private:
  std::map<ResourceId, Resource> resources_;
  ResourceId next_id_ = 1;
};

}  // namespace ondrava::shell
