/*
 * Tests how text from a client is taken apart and how text for it is put together: file
 * specifications, wildcards, quoted or padded arguments, and the output collected for a reply. The
 * wildcard and argument functions are called directly on zero-terminated byte strings, mostly from
 * tables. The rest goes through a Rig, either by calling the server's own methods or by sending
 * whole requests and comparing the replies. The request tests start a session first, since they
 * need a server that answers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/Wildcard.h"
#include "names/TextArguments.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// Gives a literal as the unsigned bytes that wildcardMatch takes, without copying it.
const uint8_t* u(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(FileSpec, SplitsCanonicalSpecificationsAndReportsOthers) {
  struct Case {
    std::string spec;
    int drive;
    std::string dir;
    std::string name;
    bool reported;
  };
  // The drive is the character after the colon less '0', so X gives 88 - 48 = 40. The name is all
  // that follows the second dot, which keeps B.C whole and may be empty. Without the colon or the
  // second dot the specification is reported, and the results are drive 0 and empty strings.
  const Case cases[] = {
      {":0.$.HELLO", 0, "$", "HELLO", false},
      {":2.A.B.C", 2, "A", "B.C", false},
      {":0.$.", 0, "$", "", false},
      {":X.$.F", 40, "$", "F", false},
      {":0.*.#A*", 0, "*", "#A*", false},
      {"0.$.HELLO", 0, "", "", true},
      {":0.$", 0, "", "", true},
      {"", 0, "", "", true},
  };
  Rig rig;
  ASSERT_TRUE(rig.start());
  for (const Case& c : cases) {
    int drive = -1;
    // Neither -1 nor "?" is expected by a case, so a result that splitFileSpec left unset would
    // show.
    std::string dir = "?", name = "?";
    testing::internal::CaptureStderr();
    rig.server().splitFileSpec(c.spec, drive, dir, name);
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(drive, c.drive) << c.spec;
    EXPECT_EQ(dir, c.dir) << c.spec;
    EXPECT_EQ(name, c.name) << c.spec;
    EXPECT_EQ(console, c.reported
                           ? "Oxbel: error: Old filespec '" + c.spec + "' !! Shouldn't happen\n\n"
                           : "")
        << c.spec;
  }
  EXPECT_TRUE(rig.stream().clientAvailable() == 0) << "no reply is sent";
}

TEST(Wildcard, MatchesAsTheTableSays) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A star takes any number of bytes, even none, and # exactly one, so *#*# needs two. Letters
  // match in either case, but [ and { or @ and `, which differ by the same bit 0x20 as a letter's
  // two cases, must stay distinct. In *AB against AAB the star first takes nothing and B fails on
  // the second A; it then takes one A and the rest matches.
  const Case cases[] = {
      {"*", "", true},
      {"*", "ANYTHING", true},
      {"#", "", false},
      {"#", "X", true},
      {"#", "XY", false},
      {"A*", "a", true},
      {"A*", "ABC", true},
      {"A*", "BA", false},
      {"*C", "abc", true},
      {"*C", "abcd", false},
      {"A#C", "abc", true},
      {"A#C", "ac", false},
      {"**B", "aB", true},
      {"**B", "aBc", false},
      {"$.*", "$.X", true},
      {"$.*", "A.X", false},
      {"*.*", "$.HELLO", true},
      {"*.*", "A.", true},
      {"", "", true},
      {"", "A", false},
      {"ABC", "AB", false},
      {"a*b*c", "AxxBxxC", true},
      {"a*b*c", "AxxCxxB", false},
      {"*a#", "xaa", true},
      {"games", "GAMES", true},
      {"[", "{", false},
      {"@", "`", false},
      // A mismatch after a star gives the star one more byte and tries again.
      {"*AB", "AAB", true},
      {"*ab*ab", "abXab", true},
      {"*a*b", "ba", false},
      {"a*#", "a", false},
      {"*#*#", "x", false},
      {"*#*#", "xy", true},
      {"#*", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcardMatch(u(c.pattern), u(c.name)), c.matches)
        << "'" << c.pattern << "' against '" << c.name << "'";

  // A terminator ends either string: a control byte, or any byte from 128 up; 127 does not.
  const uint8_t highEnd[] = {'A', 'B', 200, 'C', 0};
  // If 200 counted as part of the name, the pattern AB would leave two bytes over and fail.
  EXPECT_TRUE(wildcardMatch(u("AB"), highEnd));
  const uint8_t crEnd[] = {'A', 'B', 13, 0};
  EXPECT_TRUE(wildcardMatch(crEnd, u("AB")));
  const uint8_t del[] = {'A', 127, 0};
  EXPECT_FALSE(wildcardMatch(u("A"), del));
  EXPECT_TRUE(wildcardMatch(u("A#"), del));
}

// The child judges the replies itself and passes the verdict on as its exit code, because a failed
// expectation inside it would not count in the parent. Death by the alarm's signal is no exit with
// code 0, so it fails the test too.
TEST(Wildcard, ManyStarsAgainstALongNameAnswerAtOnce) {
  Rig rig;
  writeFile(rig.drive("OxBoot", 0) + "/_do" + std::string(80, 'A'), "");
  rig.startSession();
  std::string stars;
  // Twelve pairs can be laid on 80 letters in C(80,12) ways, about 6 x 10^13, and the *B added
  // below fails for each of them, as the name has no B.
  for (int i = 0; i < 12; ++i) stars += "*A";
  // Trying every split of the name between the stars would take hours; the alarm ends the
  // child long before that.
  EXPECT_EXIT(
      {
        alarm(20);
        std::vector<Reply> none = rig.exchange(req::info(":0.$." + stars + "*B"));
        std::vector<Reply> one = rig.exchange(req::info(":0.$." + stars));
        bool right = none.size() == 1 && none[0].isError() && none[0].errorNumber() == 214 &&
                     one.size() == 1 && one[0].isText() &&
                     one[0].text().rfind("$." + std::string(80, 'A') + "  ", 0) == 0;
        std::_Exit(right ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TextArgument, CutTrimAndUnquoteWorkInPlace) {
  struct Case {
    std::string input;
    std::string trimmed;
    std::string unquoted;  // of the trimmed text
  };
  // Only spaces are trimmed; tabs stay. Quotes are removed only when the text begins with one: it
  // then runs to the closing quote, what follows is dropped ("ab"cd gives ab), a doubled quote
  // stands for one, and a missing closing quote is accepted.
  const Case cases[] = {
      {"ab", "ab", "ab"},
      {"  ab  ", "ab", "ab"},
      {"", "", ""},
      {"    ", "", ""},
      {"\tab\t", "\tab\t", "\tab\t"},
      {" a b ", "a b", "a b"},
      {"\"ab\"", "\"ab\"", "ab"},
      {"\"a\"\"b\"", "\"a\"\"b\"", "a\"b"},
      {"\"ab\"cd", "\"ab\"cd", "ab"},
      {"\"", "\"", ""},
      {"\"open", "\"open", "open"},
      {"\"\"", "\"\"", ""},
      {"\"\"\"\"", "\"\"\"\"", "\""},
      {"a\"b\"", "a\"b\"", "a\"b\""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(c.input.begin(), c.input.end());
    // The functions find the end of the text by its terminator, which the vector does not have by
    // itself.
    buffer.push_back(0);
    // The result has to be read through the returned pointer, since leading spaces or an opening
    // quote put its start further on than the buffer's.
    uint8_t* trimmed = trimSpaces(buffer.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(trimmed)), c.trimmed) << "[" << c.input << "]";
    uint8_t* unquoted = unquote(trimmed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unquoted)), c.unquoted) << "[" << c.input << "]";
  }

  // 127 is kept and 128 cuts, which leaves A, 127 and B: three bytes.
  uint8_t text[] = {'A', 127, 'B', 128, 'C', 0};
  cutAtTerminator(text);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(text)), 3u);
  uint8_t control[] = {'A', 'B', 13, 'C', 0};
  cutAtTerminator(control);
  EXPECT_STREQ(reinterpret_cast<char*>(control), "AB");
}

TEST(TextArgument, AFrameBecomesACleanArgument) {
  Rig rig;
  rig.startSession();
  // Spaces around, quotes kept inside, the carriage return ends it: VOL shows the argument as
  // received.
  std::vector<Reply> replies = rig.exchange(req::vol("  \"My Vol\" \r"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(describe(replies[0]), textOf("Volume 'My Vol' missing or invalid\r\n"));

  // A frame filling the whole block buffer loses its last byte to the terminating zero; the
  // bytes beyond the buffer are dropped.
  std::string full(1024, 'V');
  // The frame has 1024 + 4 bytes; 1023 of them remain as the argument.
  replies = rig.exchange(req::vol(full + "TAIL"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(describe(replies[0]),
            textOf("Volume '" + std::string(1023, 'V') + "' missing or invalid\r\n"));
  // A further reply waiting here would mean that the surplus bytes had been answered as well.
  EXPECT_EQ(rig.stream().clientAvailable(), 0u);

  // A frame that brings no text is the empty argument.
  for (const Bytes& argument : {Bytes{}, bytesOf("\r"), bytesOf("   "), bytesOf("\"\"")}) {
    replies = rig.exchange({{request::kVol}, argument});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(describe(replies[0]), textOf("Current volume is 'OxBoot'\r\n"));
  }
}

TEST(OutputText, LinesEndInCrLf) {
  Rig rig;
  rig.startSession();
  Server& server = rig.server();
  // clearOutput must drop this text, or it would lead the reply. appendOutput adds no line end, so
  // A and B share a line, and the empty line adds a CR LF of its own.
  server.appendOutput("old");
  server.clearOutput();
  server.appendOutput("A");
  server.appendOutputLine("B");
  server.appendOutputLine("");
  server.sendTextReply();
  EXPECT_EQ(describe(rig.client().readReply()), textOf("AB\r\n\r\n"));
  EXPECT_TRUE(server.fail(kCantOpenInput));
  Reply reply = rig.client().readReply();
  EXPECT_EQ(describe(reply), errorOf(kCantOpenInput));
}

}  // namespace
}  // namespace oxbel::test
