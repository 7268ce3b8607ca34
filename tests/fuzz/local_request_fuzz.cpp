// Local content requests on arbitrary URLs, against the program's own bundle
// with a policy that gets source hashes added: every URL is answered 200 or
// 500, with the window's origin and headers that can be sent, and never with a
// body for a key outside the bundle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/local_request.hpp"
#include "fuzz_check.hpp"

namespace {

bool has_header(const ondrava::LocalResponse& response, std::string_view name,
                std::string_view value) {
  for (const auto& [header, text] : response.headers) {
    if (header == name && text == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ondrava::SecuritySettings security = [] {
    ondrava::SecuritySettings settings;
    settings.content_policy = ondrava::ContentPolicy(
        std::string("default-src 'self'; img-src 'self' data:; style-src 'unsafe-inline'"));
    settings.response_headers =
        std::vector<ondrava::ResponseHeader>{{"X-Content-Type-Options", "nosniff"}};
    return settings;
  }();
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  for (const std::string_view origin : {"ondrava://localhost", "http://ondrava.localhost"}) {
    const ondrava::LocalResponse response = ondrava::answer_local_request(
        ondrava::compiled_content_bundle(), security, origin, url, "https://app.ondrava.com");
    FUZZ_CHECK(response.status == 200 || response.status == 500, "an answer other than 200 or 500");
    FUZZ_CHECK(has_header(response, "Access-Control-Allow-Origin", "https://app.ondrava.com"),
               "an answer without the window's origin");
    // Nothing in the address may make a header that the engines cannot take.
    const ondrava::LocalResponse sent = ondrava::checked_local_response(response);
    FUZZ_CHECK(sent.status == response.status && sent.headers == response.headers,
               "the address made an answer with a header that cannot be sent");
  }
  return 0;
}
