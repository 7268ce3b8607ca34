/*
 * Drives the bridge from the page's side and checks exactly what comes back. The Bridge tests
 * start an application on the fixture's backend, post messages as a page would and read the
 * answers from the scripts the backend recorded; a dropped message therefore shows as an unchanged
 * script count. Page origin, window label, invocation key and document token together decide
 * between an answer, a refusal and silence. The BridgeProtocol tests need no application and call
 * the parsing and script-building functions directly.
 */
#include <set>

#include "shell/bridge_protocol.hpp"
#include "shell/command_lists.hpp"
#include "shell_fixture.hpp"

namespace ondrava::shell::test {
namespace {

using Bridge = ShellFixture;

// The identifier is echoed as it was received, so a trailing space or odd capitals must survive
// into the text.
std::string not_allowed(std::string_view identifier) {
  return "Command " + std::string(identifier) + " not allowed by ACL";
}

// Reads the table from the running application's descriptor, so the tests follow the grants that
// this application was started with.
std::vector<std::string> table_identifiers(const Application& app) {
  std::vector<std::string> identifiers;
  for (const auto& [identifier, grants] : app.descriptor().permissions.allowed) {
    identifiers.push_back(identifier);
  }
  return identifiers;
}

TEST_F(Bridge, RemotePagesAreRefusedEveryIdentifierWithTheIdentifierEchoed) {
  start();
  auto identifiers = table_identifiers(*app);
  // Guards the loop below: with an empty table it would pass while checking next to nothing.
  ASSERT_EQ(identifiers.size(), 92u);
  // These are not in the table: commands known but not granted, near misses in case and spacing,
  // an unknown group, a command without a group and the empty text. "fetchx" shows that the
  // exemption for the channel fetch does not extend to names that merely begin alike. Since the
  // text is the same as for granted commands, a remote page cannot tell from it which ones exist.
  for (std::string extra : {"plugin:window|set_title", "plugin:webview|print",
                            "plugin:app|app_hide", "plugin:window|Title", "plugin:window|title ",
                            "plugin:__channel|fetchx", "plugin:nothing|here", "greet", ""}) {
    identifiers.push_back(extra);
  }
  for (const auto& identifier : identifiers) {
    EXPECT_EQ(refused(identifier, {}, remote_page), not_allowed(identifier)) << identifier;
  }
}

TEST_F(Bridge, LocalPagesInMainReachEveryGroupCommandAndNoneIsMissing) {
  start();
  for (const auto& [group, commands] : builtin_groups) {
    for (auto command : commands) {
      std::string identifier = "plugin:" + std::string(group) + "|" + std::string(command);
      auto answer = call(identifier, nlohmann::json::object());
      // A missing answer must end the test here, because the next line dereferences it.
      ASSERT_TRUE(answer) << identifier;
      // With empty arguments many commands fail, but only on their arguments.
      if (!answer->ok) {
        std::string text = answer->value.get<std::string>();
        EXPECT_EQ(text.find("not allowed by ACL"), std::string::npos) << identifier << ": " << text;
        // The three texts ruled out are a refusal by the table, a command its group does not
        // handle and a group that is not there. Any other failure text is accepted, so the test
        // needs no valid arguments for each command.
        EXPECT_NE(text, "Command " + std::string(command) + " not found") << identifier;
        EXPECT_NE(text, "plugin " + std::string(group) + " not found") << identifier;
      }
    }
  }
}

TEST_F(Bridge, RefusalsAndDispatchFailuresCarryTheExactTexts) {
  start();
  struct Case {
    std::string identifier;
    std::string_view page;
    std::string expected;
  };
  // The pairs show the order of the checks. From a remote page "plugin:tray|new" is refused by the
  // table, while from a local page it passes and fails only at dispatch, so permission is decided
  // first. "greet" behaves the same way, but "plugin:window", which lacks the "|" part, is refused
  // even locally. The empty command leaves two spaces in "Command  not found", because the name
  // between them is empty.
  const std::vector<Case> cases = {
      {"plugin:window|set_title", local_page, not_allowed("plugin:window|set_title")},
      {"plugin:window|start_dragging", local_page, not_allowed("plugin:window|start_dragging")},
      {"plugin:window|start_dragging", remote_page, not_allowed("plugin:window|start_dragging")},
      {"plugin:window|internal_toggle_maximize", remote_page,
       not_allowed("plugin:window|internal_toggle_maximize")},
      {"plugin:window|Title", local_page, not_allowed("plugin:window|Title")},
      {"plugin:window|title ", local_page, not_allowed("plugin:window|title ")},
      {"plugin:app|app_hide", local_page, not_allowed("plugin:app|app_hide")},
      {"plugin:webview|print", local_page, not_allowed("plugin:webview|print")},
      {"plugin:tray|new", local_page, "plugin tray not found"},
      {"plugin:tray|set_icon_with_as_template", local_page, "plugin tray not found"},
      {"plugin:tray|new", remote_page, not_allowed("plugin:tray|new")},
      {"plugin:event|listen", remote_page, not_allowed("plugin:event|listen")},
      {"plugin:event|unlisten", remote_page, not_allowed("plugin:event|unlisten")},
      {"greet", local_page, "Command greet not found"},
      {"greet", remote_page, not_allowed("greet")},
      {"plugin:window", local_page, not_allowed("plugin:window")},
      {"", local_page, "Command  not found"},
      // A page on another host that merely looks local is remote.
      {"plugin:app|name", "https://ondrava.localhost.evil.com/", not_allowed("plugin:app|name")},
      {"plugin:app|name", "http://ondrava.localhost:8080/", not_allowed("plugin:app|name")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(c.identifier, {}, c.page), c.expected) << c.identifier << " from " << c.page;
  }
  // Every tray command passes the table and meets the missing group.
  for (const auto& identifier : table_identifiers(*app)) {
    if (identifier.starts_with("plugin:tray|")) {
      EXPECT_EQ(refused(identifier), "plugin tray not found") << identifier;
    }
  }
}

TEST_F(Bridge, LocalPagesInMainGetAnswers) {
  start();
  EXPECT_EQ(ok("plugin:window|title"), "Ondrava Manager");
  EXPECT_EQ(ok("plugin:app|name"), "Ondrava Manager");
  EXPECT_EQ(ok("plugin:app|version"), "1.0.20");
  EXPECT_EQ(ok("plugin:app|identifier"), "diz.odizuzovivoduz.edazove");
  EXPECT_EQ(ok("plugin:app|shell_version"), std::string(shell_version_text));
  EXPECT_EQ(ok("plugin:window|get_all_windows"), nlohmann::json::array({"main"}));
  // The https form of the local origin is local too.
  auto https = call("plugin:app|name", {}, "https://ondrava.localhost/");
  ASSERT_TRUE(https);
  EXPECT_TRUE(https->ok);
  // The answer goes to the promise the page's callback number names.
  backend.post(main_window(), message("plugin:app|name", {}, 4242), std::string(local_page));
  // Reads the newest script sent to the window, which is the answer to the message just posted.
  auto answer = read_answer(backend.last_script(main_window()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->callback, 4242u);
}

// The grants name the window "main" and nothing else. These labels differ from it in case or
// extend it, so a match that ignored case or compared only a prefix would let them through.
TEST_F(Bridge, OtherWindowLabelsAreRefusedEverything) {
  for (std::string label : {"Main", "MAIN", "main2", "mainwindow", "other"}) {
    auto descriptor = build_app_descriptor();
    ASSERT_TRUE(descriptor);
    // Only the window is renamed; the permission table in the descriptor still grants to "main".
    descriptor->windows.front().label = label;
    // Each round starts another application, so what the backend recorded for the previous label
    // is cleared first.
    backend = {};
    start(std::move(*descriptor));
    for (std::string identifier :
         {"plugin:window|title", "plugin:app|name", "plugin:event|listen", "plugin:tray|new"}) {
      EXPECT_EQ(refused(identifier), not_allowed(identifier)) << label << " " << identifier;
    }
  }
}

TEST_F(Bridge, ChannelFetchNeverMeetsTheTable) {
  start();
  // Data is queued for one window and its current document; the id that push returns is what the
  // page later hands to fetch.
  auto id = app->channels().push(main_window(), backend.documents.at(main_window()),
                                 nlohmann::json{{"chunk", 1}});
  ASSERT_TRUE(id);
  // Even a remote page reaches the data-channel group.
  auto fetched = call("plugin:__channel|fetch", {{"id", *id}}, remote_page);
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(fetched->ok);
  EXPECT_EQ(fetched->value, (nlohmann::json{{"chunk", 1}}));
  // Taken once only.
  EXPECT_EQ(refused("plugin:__channel|fetch", {{"id", *id}}),
            "no channel data with id " + std::to_string(*id));
  // Other commands of the internal group are not exempt.
  EXPECT_EQ(refused("plugin:__channel|other", {}, remote_page),
            not_allowed("plugin:__channel|other"));
}

TEST_F(Bridge, WrongKeyGetsNoAnswerAndOneLineNamingTheReceivedKey) {
  start();
  std::string expected_key(app->invocation_key());
  // One character off: the key is random, so the replacement must differ from
  // whatever its first character happens to be.
  const std::string one_off = (expected_key.front() == 'x' ? "y" : "x") + expected_key.substr(1);
  // The 19-character prefix and one_off are near misses that would pass a comparison which stopped
  // early or skipped the first character. The last key carries a quote, a newline and a control
  // character to try the escaping of the diagnostic.
  const std::vector<std::string> wrong_keys = {"wrong-key", "", expected_key.substr(0, 19), one_off,
                                               "quote\"and\nnewline\x01"};
  for (const auto& wrong : wrong_keys) {
    // dump() escapes the key, so its quote and newline arrive as part of the value and do not
    // break the JSON. The body has no "doc" either, yet the diagnostic must still name the
    // received key.
    std::string body = nlohmann::json{{"key", wrong}, {"id", 1}, {"cmd", "plugin:app|name"}}.dump();
    std::size_t before = backend.scripts.size();
    ::testing::internal::CaptureStderr();
    backend.post(main_window(), body, std::string(local_page));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(backend.scripts.size(), before) << "answered a call with key " << wrong;
    // Exactly one newline: a key printed raw would add a second line and let a page forge entries
    // in the output.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::string quoted = "\"";
    // The surrounding quotes are part of the search, so a key that was cut short or run together
    // with other text is not found.
    quoted.append(escape_for_diagnostic(wrong)).push_back('"');
    EXPECT_NE(err.find(quoted), std::string::npos) << err;
    // No wrong key contains the whole expected key, so echoing the received one cannot trip this
    // check.
    EXPECT_EQ(err.find(expected_key), std::string::npos) << "the expected key leaked: " << err;
  }
  // The escaped form of a key with control characters.
  EXPECT_EQ(escape_for_diagnostic("quote\"and\nnewline\x01"), "quote\\\"and\\x0anewline\\x01");
}

// The same kind of message is answered in LocalPagesInMainGetAnswers, so the flag for the
// top-level document alone makes the difference here. Stderr is captured to keep the test output
// quiet; its content is not checked.
TEST_F(Bridge, MessagesFromSubframesAreDropped) {
  start();
  std::size_t before = backend.scripts.size();
  ::testing::internal::CaptureStderr();
  backend.post(main_window(), message("plugin:app|name", {}), std::string(local_page),
               /*from_top_level_document=*/false);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend.scripts.size(), before);
}

TEST_F(Bridge, MalformedMessagesAreDroppedOrRefusedWithAClearText) {
  start();
  const std::string key(app->invocation_key());
  // Joins the text by hand because several cases are deliberately not valid JSON, which dump()
  // could not produce. A rest that adds fields has to begin with a comma.
  auto with_key = [&](std::string rest) {
    return "{\"key\":\"" + key + "\",\"doc\":\"" + std::string(page_token) + "\"" + rest + "}";
  };
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> rejection;  // absent: dropped without an answer
  };
  // A rejection needs somewhere to go: only a message with the right key, a usable document token
  // and a usable id gets one, and the rest are dropped. The huge id is 2 to the power of 53, one
  // more than JavaScript's largest safe integer. In "huge" the padding alone fills
  // max_message_bytes, so the whole message is over it, and the overlong token exceeds its limit
  // by one character.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"not json", "hello", std::nullopt},
      {"truncated", with_key(",\"id\":1").substr(0, 20), std::nullopt},
      {"array", "[1,2,3]", std::nullopt},
      {"string", "\"text\"", std::nullopt},
      {"no key", "{\"id\":1,\"cmd\":\"plugin:app|name\"}", std::nullopt},
      {"key not text", "{\"key\":5,\"id\":1,\"cmd\":\"plugin:app|name\"}", std::nullopt},
      {"no id", with_key(",\"cmd\":\"plugin:app|name\""), std::nullopt},
      {"negative id", with_key(",\"id\":-1,\"cmd\":\"plugin:app|name\""), std::nullopt},
      {"fraction id", with_key(",\"id\":1.5,\"cmd\":\"plugin:app|name\""), std::nullopt},
      {"huge id", with_key(",\"id\":9007199254740992,\"cmd\":\"plugin:app|name\""), std::nullopt},
      {"text id", with_key(",\"id\":\"1\",\"cmd\":\"plugin:app|name\""), std::nullopt},
      {"no document token", "{\"key\":\"" + key + "\",\"id\":3,\"cmd\":\"plugin:app|name\"}",
       std::nullopt},
      {"document token not text",
       "{\"key\":\"" + key + "\",\"doc\":5,\"id\":3,\"cmd\":\"plugin:app|name\"}", std::nullopt},
      {"document token breaking out",
       "{\"key\":\"" + key + "\",\"doc\":\"a\\\");alert(1)//\",\"id\":3,\"cmd\":\"x\"}",
       std::nullopt},
      {"document token too long",
       "{\"key\":\"" + key + "\",\"doc\":\"" + std::string(max_document_token + 1, 'a') +
           "\",\"id\":3,\"cmd\":\"x\"}",
       std::nullopt},
      {"no cmd", with_key(",\"id\":3"), "invalid bridge call: \"cmd\" must be a string"},
      {"cmd number", with_key(",\"id\":3,\"cmd\":12"),
       "invalid bridge call: \"cmd\" must be a string"},
      {"args array", with_key(",\"id\":3,\"cmd\":\"plugin:app|name\",\"args\":[1]"),
       "invalid bridge call: \"args\" must be an object"},
      {"args text", with_key(",\"id\":3,\"cmd\":\"plugin:app|name\",\"args\":\"x\""),
       "invalid bridge call: \"args\" must be an object"},
      {"deep", std::string(100000, '['), std::nullopt},
      {"deep object",
       with_key(",\"id\":3,\"cmd\":\"x\",\"args\":" + std::string(5000, '[') +
                std::string(5000, ']')),
       std::nullopt},
      {"invalid utf-8", with_key(",\"id\":3,\"cmd\":\"plugin:app|na\xff\xfeme\""), std::nullopt},
      {"overlong utf-8", with_key(",\"id\":3,\"cmd\":\"\xc0\xaf\""), std::nullopt},
      {"huge",
       with_key(",\"id\":3,\"cmd\":\"plugin:app|name\",\"args\":{\"pad\":\"" +
                std::string(max_message_bytes, 'a') + "\"}"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    std::size_t before = backend.scripts.size();
    ::testing::internal::CaptureStderr();
    backend.post(main_window(), c.body, std::string(local_page));
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.rejection) {
      EXPECT_EQ(backend.scripts.size(), before) << c.name;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
      // Most of these bodies carry the real key, so a diagnostic that quoted the message would
      // reveal it.
      EXPECT_EQ(err.find(key), std::string::npos) << c.name;
    } else {
      // Must stop on failure, because back() below has to be the answer to this message and not an
      // older script.
      ASSERT_EQ(backend.scripts.size(), before + 1) << c.name;
      auto answer = read_answer(backend.scripts.back().script);
      ASSERT_TRUE(answer) << c.name;
      EXPECT_FALSE(answer->ok) << c.name;
      // Each case that expects a rejection sends id 3, and the answer has to name that same
      // number.
      EXPECT_EQ(answer->callback, 3u) << c.name;
      EXPECT_EQ(answer->document, page_token) << c.name;
      EXPECT_EQ(answer->value, *c.rejection) << c.name;
    }
  }
  // Nesting below the bound is fine.
  auto nested = call("plugin:app|name",
                     {{"a", nlohmann::json::parse(std::string(100, '[') + std::string(100, ']'))}});
  ASSERT_TRUE(nested);
  EXPECT_TRUE(nested->ok);
}

TEST_F(Bridge, UnpairedSurrogatesInACallArriveAsReplacementCharacters) {
  start();
  // As JSON.stringify writes a script string's surrogates; the refusal echoes
  // the identifier as the shell read it.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string escaped;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"\\ud800", replacement},
      {"\\uDBFF", replacement},
      {"\\udc00", replacement},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\ude00\\ud83d", replacement + replacement},
      {"\\ud800\\ud800\\udc00", replacement + "\xF0\x90\x80\x80"},
      {"\\ud800\\u0041", replacement + "A"},
      {"\\\\ud800", "\\ud800"},
  };
  for (const auto& c : cases) {
    std::string body = message("plugin:window|ti@tle", nlohmann::json::object());
    // The "@" is a placeholder filled in after the message has been written as JSON. Passing the
    // escape to message() would have its backslash escaped, and it would arrive as plain text.
    body.replace(body.find('@'), 1, c.escaped);
    const std::size_t before = backend.scripts.size();
    // The remote page is what makes this work: the table refuses the call, and the refusal carries
    // the identifier back for comparison.
    backend.post(main_window(), body, std::string(remote_page));
    ASSERT_EQ(backend.scripts.size(), before + 1) << c.escaped;
    auto answer = read_answer(backend.scripts.back().script);
    ASSERT_TRUE(answer) << c.escaped;
    EXPECT_EQ(answer->value, not_allowed("plugin:window|ti" + c.read + "tle")) << c.escaped;
  }
}

TEST(BridgeProtocol, OnlyEscapesOfUnpairedSurrogatesInStringsAreReplaced) {
  struct Case {
    std::string json;
    std::string replaced;
  };
  const std::vector<Case> cases = {
      {R"({"a":"\ud800"})", R"({"a":"\ufffd"})"},
      {R"(["\udfff","x\udbff"])", R"(["\ufffd","x\ufffd"])"},
      {R"(["\ud800\udc00"])", R"(["\ud800\udc00"])"},
      {R"(["\"\ud800"])", R"(["\"\ufffd"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
      {R"(["\u00e9\u20ac"])", R"(["\u00e9\u20ac"])"},
      {R"(["\ud800)", R"(["\ufffd)"},
      {R"(["\ud8)", R"(["\ud8)"},
      {R"(["\)", R"(["\)"},
      {R"(\ud800)", R"(\ud800)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_lone_surrogate_escapes(c.json), c.replaced) << c.json;
  }
}

TEST(BridgeProtocol, NestingCountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  // The limit is inclusive: three levels are within 3 but not within 2. In the case with an
  // escaped backslash the string closes right after it, so the brackets that follow count and
  // reach depth 3; taking that quote for an escaped one would hide them. Leading closing brackets
  // must not disturb the count, and a text that ends in a backslash must not be read past its end.
  const std::vector<Case> cases = {
      {"[[[]]]", 3, true},
      {"[[[]]]", 2, false},
      {"{\"a\":{\"b\":[1]}}", 3, true},
      {"{\"a\":{\"b\":[1]}}", 2, false},
      {"\"[[[[[[\"", 1, true},
      {"[\"\\\"[[[[\"]", 1, true},
      {"[\"\\\\\",[[]]]", 2, false},
      {"]]]][[", 2, true},
      {std::string(100000, '['), 128, false},
      {"\"unterminated \\", 0, true},
  };
  for (const auto& c : cases) {
    // The failure output shows only the first 40 characters, since one case is 100000 long.
    EXPECT_EQ(nesting_within(c.text, c.limit), c.within) << c.text.substr(0, 40) << " " << c.limit;
  }
}

TEST(BridgeProtocol, AnswerScriptsCannotBeBrokenOutOf) {
  const std::vector<std::string> payloads = {
      "</script><script>alert(1)</script>",
      "line\xe2\x80\xa8separator\xe2\x80\xa9paragraph",
      "quotes \" ' ` and \\ backslash",
      "<!-- comment -->",
      ");alert(1);(",
      "nul \x00 byte" + std::string(1, '\0'),
      "bad utf-8 \xff\xfe",
  };
  for (const auto& payload : payloads) {
    for (bool ok : {true, false}) {
      // Both kinds of answer are tried because they carry the payload differently: a resolve holds
      // an object with a "text" field, a reject the bare text. The read-back below follows the
      // same split.
      std::string script = ok ? resolve_script(page_token, 9, nlohmann::json{{"text", payload}})
                              : reject_script(page_token, 9, payload);
      // Inside an HTML script element "</script" ends the script and "<!--" changes how the rest
      // is read, so neither may appear literally, even within a quoted string.
      EXPECT_EQ(script.find("</"), std::string::npos) << script;
      EXPECT_EQ(script.find("<!--"), std::string::npos) << script;
      EXPECT_EQ(script.find("\xe2\x80\xa8"), std::string::npos) << script;
      EXPECT_EQ(script.find("\xe2\x80\xa9"), std::string::npos) << script;
      for (char raw : script) {
        auto c = static_cast<unsigned char>(raw);
        // Only printable ASCII may remain, from 0x20 to 0x7e, so line breaks, NUL and each byte of
        // a multi-byte character must have been escaped.
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "raw byte " << int(c) << " in " << script;
      }
      // The value is one JSON text between the fixed prefix and suffix, and
      // reads back as the payload (invalid UTF-8 replaced).
      auto answer = read_answer(script);
      ASSERT_TRUE(answer) << script;
      EXPECT_EQ(answer->ok, ok);
      std::string back =
          ok ? answer->value["text"].get<std::string>() : answer->value.get<std::string>();
      // The byte 0xff marks the one payload that is not valid UTF-8. It cannot come back
      // unchanged: each of its two bad bytes becomes its own replacement character.
      if (payload.find('\xff') == std::string::npos) {
        EXPECT_EQ(back, payload);
      } else {
        EXPECT_EQ(back, "bad utf-8 \xef\xbf\xbd\xef\xbf\xbd");
      }
    }
  }
}

TEST(BridgeProtocol, RandomInputNeverCrashesAndNeverAnswersWithoutTheKey) {
  // A fixed seed: the same inputs on every run.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  // A xorshift generator: each step depends only on the state before it, which must not be zero,
  // because zero would produce zero for ever.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::string key = "0123456789abcdefghij";
  const std::string valid =
      "{\"key\":\"" + key +
      "\",\"doc\":\"ab12\",\"id\":5,\"cmd\":\"plugin:app|name\",\"args\":{\"a\":[1,\"x\"]}}";
  // Mixes JSON punctuation, digits and letters of its literals with bytes that are invalid as
  // UTF-8 on their own, so that edits hit the structure of the message and not just its text.
  const std::string alphabet = "{}[]\":,\\0123456789-.eEtrufalsn \x80\xff\xc3\xa9u";
  for (int round = 0; round < 20000; ++round) {
    std::string body = valid;
    // One to eight edits keep most of the message intact, so many inputs get past the first checks
    // and reach the deeper ones.
    int edits = 1 + static_cast<int>(next() % 8);
    // The check for an empty body keeps the modulo below from dividing by zero.
    for (int edit = 0; edit < edits && !body.empty(); ++edit) {
      std::size_t at = next() % body.size();
      char c = alphabet[next() % alphabet.size()];
      switch (next() % 3) {
        case 0:
          body[at] = c;
          break;
        case 1:
          body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          body.erase(at, 1);
          break;
      }
    }
    // The key is passed in as an argument, which is why this test can run without an application.
    ParsedMessage parsed = parse_bridge_message(body, key);
    if (std::holds_alternative<BridgeRequest>(parsed) ||
        std::holds_alternative<MalformedCall>(parsed)) {
      // Anything answered must have carried the key.
      auto json = nlohmann::json::parse(body, nullptr, false);
      // The parse above is told not to throw, so invalid JSON yields a discarded value, which is
      // not an object and fails here.
      ASSERT_TRUE(json.is_object()) << body;
      // An edit that damaged the key must have led to a dropped message, so whatever gets this far
      // still has it whole.
      ASSERT_EQ(json.value("key", std::string()), key) << body;
    } else {
      // DroppedMessage is the one outcome left; std::get would throw on any other. A drop must
      // always give its reason.
      EXPECT_FALSE(std::get<DroppedMessage>(parsed).diagnostic.empty());
    }
  }
}

}  // namespace
}  // namespace ondrava::shell::test
