#include "content/content_bundle.hpp"

namespace ondrava {

// Replaced by the generated bundle once the bundler exists.
const ContentBundle& compiled_content_bundle() {
  static const ContentBundle empty{};
  return empty;
}

}  // namespace ondrava
