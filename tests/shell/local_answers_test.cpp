// The shell's answer to a local request is the one the engine gets: backends
// copy it unchanged, so its status, reason and headers are settled here.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "content/local_request.hpp"
#include "shell_fixture.hpp"

namespace ondrava::shell::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class LocalAnswers : public ShellFixture {
 protected:
  // The local page's answer from a shell whose descriptor adds `header` to
  // every local answer.
  LocalResponse answer_with(ResponseHeader header) {
    auto descriptor = build_app_descriptor();
    EXPECT_TRUE(descriptor) << descriptor.error().description;
    if (!descriptor) return {};
    descriptor->security.response_headers = std::vector<ResponseHeader>{std::move(header)};
    start(std::move(*descriptor));
    return app->on_local_request(main_window(), std::string(local_page));
  }
};

TEST_F(LocalAnswers, LeaveTheShellWithTheReasonPhraseOfTheirStatus) {
  const LocalResponse answer = answer_with({"X-Extra", "kept"});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.reason, "OK");
  EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(),
                      std::pair<std::string, std::string>{"X-Extra", "kept"}),
            answer.headers.end());
}

TEST_F(LocalAnswers, AHeaderThatWouldAddALineLeavesTheShellAsA500) {
  const LocalResponse answer = answer_with({"X-Extra", "kept\r\nSet-Cookie: session=stolen"});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.reason, "Internal Server Error");
  EXPECT_EQ(answer.headers, (Headers{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()),
            "the answer has a header that cannot be sent");
}

}  // namespace
}  // namespace ondrava::shell::test
