/*
 * Keeps pictures and menu nodes under numeric ids until they are closed. add hands out the id, the
 * typed lookups check that it names the right sort of resource, and close drops the table's entry.
 * Lookups return a shared_ptr, so an object already fetched outlives its close.
 */
#include "shell/resources.hpp"

#include <string>

namespace ondrava::shell {
namespace {

std::unexpected<Error> missing(std::uint64_t id) {
  return fail("resource " + std::to_string(id) + " does not exist or has been closed");
}

}  // namespace

Result<ResourceId> ResourceTable::add(Resource resource) {
  // Checked before an id is drawn, so a refused add changes nothing.
  if (resources_.size() >= max_resources) {
    return fail("too many open resources: close some before creating more");
  }
  // Ids are not reused while the program runs, so a stale id never reaches a
  // newer resource; skip 0 and taken ids if the counter wraps.
  while (next_id_ == 0 || resources_.contains(next_id_)) ++next_id_;
  ResourceId id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

Result<std::shared_ptr<const Picture>> ResourceTable::picture(std::uint64_t id) const {
  auto found = resources_.find(static_cast<ResourceId>(id));
  // The range test discards whatever the narrowed key found: 4294967297 cut to 32 bits would be 1.
  if (id > UINT32_MAX || found == resources_.end()) return missing(id);
  if (const auto* picture = std::get_if<std::shared_ptr<const Picture>>(&found->second)) {
    return *picture;
  }
  return fail("resource " + std::to_string(id) + " is not an image");
}

Result<std::shared_ptr<MenuNode>> ResourceTable::menu_node(std::uint64_t id) const {
  auto found = resources_.find(static_cast<ResourceId>(id));
  if (id > UINT32_MAX || found == resources_.end()) return missing(id);
  if (const auto* node = std::get_if<std::shared_ptr<MenuNode>>(&found->second)) return *node;
  return fail("resource " + std::to_string(id) + " is not a menu or menu item");
}

Result<void> ResourceTable::close(std::uint64_t id) {
  // The range test must come first, so that an oversized id cannot erase the entry its low bits
  // name.
  if (id > UINT32_MAX || resources_.erase(static_cast<ResourceId>(id)) == 0) return missing(id);
  return {};
}

}  // namespace ondrava::shell
