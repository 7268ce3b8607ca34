// Which document a page message speaks for, from the tokens the page scripts
// announce, as both backends bind them.

#include "shell/document_tokens.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

// All three tokens have the form read_tokened_message accepts, 32 lowercase hexadecimal digits, as
// the last test shows for token_c. They differ from each other, so a lookup can't succeed through
// the wrong one.
const std::string token_a(32, 'a');
const std::string token_b(32, 'b');
const std::string token_c = "0123456789abcdef0123456789abcdef";

const std::string page_a = "https://host/a";
const std::string page_b = "https://host/b";

// One step of a web view's life: a committed navigation to `address`, the
// view going, or a token the backend hears, announced from `address` or with
// a message, and the document it expects.
struct Step {
  enum Kind { commit, view_gone, announce, message } kind;
  std::string token;
  // Zero stands for no document: the token is unknown, or its announcement was turned down. Commit
  // and view_gone steps don't compare this field; their number is checked against a running count
  // instead.
  DocumentId expected = 0;
  // For a commit this is the address navigated to, for an announcement the address it came from.
  // The default makes the two match, so only the cases about addresses have to name one.
  std::string address = page_a;
};

TEST(DocumentTokens, BindTheFirstAnnouncedTokenAfterEachCommit) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Numbers count commits and views going alike. In the last case the commit takes 1, the view
  // going takes 2 and the next commit takes 3, so token_b, refused twice in between, finally binds
  // to 3 while token_a still answers 1.
  const std::vector<Case> cases = {
      {"the document's own token, then its messages",
       {{Step::commit, "", 0}, {Step::announce, token_a, 1}, {Step::message, token_a, 1}}},
      {"nothing binds before the first commit",
       {{Step::announce, token_a, 0}, {Step::commit, "", 0}, {Step::message, token_a, 0}}},
      {"a second token in one document is not its own",
       {{Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::announce, token_b, 0},
        {Step::message, token_b, 0},
        {Step::message, token_a, 1}}},
      {"a late message of a left document keeps its own document",
       {{Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::commit, "", 0},
        {Step::message, token_a, 1},
        {Step::announce, token_b, 2},
        {Step::message, token_b, 2},
        {Step::message, token_a, 1}}},
      {"a known token announced again does not move to the new document",
       {{Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::announce, token_b, 2}}},
      {"a message with a token nobody announced",
       {{Step::commit, "", 0}, {Step::message, token_c, 0}, {Step::announce, token_c, 1}}},
      {"a document restored from the cache announces a new token after its commit",
       {{Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::commit, "", 0},
        {Step::announce, token_b, 2},
        {Step::commit, "", 0},
        {Step::announce, token_c, 3},
        {Step::message, token_c, 3}}},
      {"a late token of the page being left does not claim the new document",
       {{Step::commit, "", 0, page_a},
        {Step::commit, "", 0, page_b},
        {Step::announce, token_a, 0, page_a},
        {Step::message, token_a, 0, page_a},
        {Step::announce, token_b, 2, page_b},
        {Step::message, token_b, 2, page_b}}},
      {"only the exact address announces",
       {{Step::commit, "", 0, page_a},
        {Step::announce, token_a, 0, page_a + "/"},
        {Step::announce, token_a, 0, ""},
        {Step::announce, token_a, 1, page_a}}},
      {"a gone view's documents are not current and nothing announces until the next commit",
       {{Step::commit, "", 0},
        {Step::announce, token_a, 1},
        {Step::view_gone, "", 0},
        {Step::message, token_a, 1},
        {Step::announce, token_b, 0, ""},
        {Step::announce, token_b, 0},
        {Step::commit, "", 0},
        {Step::announce, token_b, 3},
        {Step::message, token_a, 1}}},
  };
  for (const auto& test : cases) {
    // A new state for each case starts the numbering at 1 again; the steps inside a case share it,
    // since what a token means depends on the commits before it.
    DocumentTokens documents;
    // Holds the last number handed out, so that a skipped or repeated number shows at the step
    // that caused it.
    DocumentId numbered = 0;
    for (std::size_t index = 0; index < test.steps.size(); ++index) {
      const Step& step = test.steps[index];
      // These two kinds take a number and carry no token, so they are checked here and never reach
      // the lookup below.
      if (step.kind == Step::commit || step.kind == Step::view_gone) {
        // Numbering never restarts, the view going included.
        const DocumentId next = step.kind == Step::commit ? begin_document(documents, step.address)
                                                          : end_view(documents);
        EXPECT_EQ(next, numbered + 1) << test.what;
        EXPECT_EQ(documents.current, next) << test.what;
        numbered = next;
        continue;
      }
      // The third argument separates announcing from looking up. An announcement may bind an
      // unknown token to the current document, while a message only finds tokens already bound:
      // token_c sent as a message gives 0, and the same token announced next gives 1.
      EXPECT_EQ(document_of(documents, step.token, step.kind == Step::announce, step.address),
                step.expected)
          << test.what << ", step " << index;
    }
  }
}

// The memory for tokens is bounded. Forty documents each bind one token, then lookups on both
// sides of the limit show which were dropped.
TEST(DocumentTokens, ForgetTheTokensOfLongGoneDocuments) {
  DocumentTokens documents;
  std::vector<std::string> tokens;
  for (int document = 1; document <= 40; ++document) {
    begin_document(documents, page_a);
    std::string token = std::to_string(document);
    // Pads the number on the left to 32 characters, so document 9 gets 31 zeros and a 9. Decimal
    // digits are valid hexadecimal ones, and each document gets a token of its own.
    token.insert(0, 32 - token.size(), '0');
    tokens.push_back(token);
    // An assertion rather than an expectation, because the lookups below rely on tokens[n]
    // belonging to document n + 1.
    ASSERT_EQ(document_of(documents, token, true, page_a), static_cast<DocumentId>(document));
  }
  // The 32 latest are still known; older ones speak for no document.
  EXPECT_EQ(document_of(documents, tokens[39], false), 40u);
  // With 40 documents and 32 kept, the oldest one known is 40 - 32 + 1 = 9, found at index 8.
  // Index 7, document 8, is the first one forgotten, so the two checks pin the limit exactly.
  EXPECT_EQ(document_of(documents, tokens[8], false), 9u);
  EXPECT_EQ(document_of(documents, tokens[7], false), 0u);
  EXPECT_EQ(document_of(documents, tokens[0], false), 0u);
}

TEST(DocumentTokens, TokensTheWindowHandsOutSpeakOnlyForTheirDocument) {
  DocumentTokens documents;
  // Here the token comes with the new document instead of from a page script, so it is bound from
  // the start and no announcement is needed.
  auto first = begin_document_with_token(documents);
  ASSERT_TRUE(first.has_value()) << first.error().description;
  EXPECT_EQ(first->document, 1u);
  // The generated token alone must already read as a message without a body, which ties its form
  // to what the reader accepts.
  EXPECT_TRUE(read_tokened_message(first->token).has_value()) << first->token;
  EXPECT_EQ(document_of(documents, first->token, false), 1u);
  // The document has its token: nothing a page script announces binds to it.
  EXPECT_EQ(document_of(documents, token_a, true, ""), 0u);

  auto second = begin_document_with_token(documents);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->document, 2u);
  EXPECT_NE(second->token, first->token);
  EXPECT_EQ(document_of(documents, second->token, false), 2u);
  // A late message of the first document, or one sent with the first token
  // before the second arrived, stays with the document that has been left.
  EXPECT_EQ(document_of(documents, first->token, false), 1u);
}

TEST(DocumentTokens, ReadTheMessagesOfTheIpcScript) {
  struct Case {
    std::string text;
    bool valid;
    std::string token;
    // No value means the text was the token alone. An empty string means a separating space
    // followed the token but nothing came after it.
    std::optional<std::string> body;
  };
  // Exactly one space separates token and body, and the rest is kept untouched: a token followed
  // by two spaces and a word gives a body that begins with a space. Tokens of 31 or 33 digits,
  // capital letters, a g among the digits or a tab as separator are refused.
  const std::vector<Case> cases = {
      {token_c, true, token_c, std::nullopt},
      {token_c + " {\"id\":1}", true, token_c, "{\"id\":1}"},
      {token_c + " ", true, token_c, ""},
      {token_c + "  two\nlines ", true, token_c, " two\nlines "},
      {"", false, "", std::nullopt},
      {"{\"key\":\"k\",\"id\":1}", false, "", std::nullopt},
      {token_c.substr(1), false, "", std::nullopt},
      {token_c + "0", false, "", std::nullopt},
      {token_c + "\t{}", false, "", std::nullopt},
      {"0123456789ABCDEF0123456789abcdef {}", false, "", std::nullopt},
      {"0123456789abcdeg0123456789abcdef {}", false, "", std::nullopt},
  };
  for (const auto& test : cases) {
    auto read = read_tokened_message(test.text);
    ASSERT_EQ(read.has_value(), test.valid) << test.text;
    // A refused text has no token or body to compare, and reading them from an empty result would
    // be undefined.
    if (!read) continue;
    EXPECT_EQ(read->token, test.token) << test.text;
    EXPECT_EQ(read->body, test.body) << test.text;
  }
}

}  // namespace
}  // namespace ondrava::shell
