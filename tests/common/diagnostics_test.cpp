/*
 * Checks the string builder, the line wrapper, the escaping of unprintable bytes and the functions
 * that report errors. The first three are called directly. Reporting functions can end the
 * process, so they run through runInChild, which hands back the exit code and both output streams
 * for comparison.
 */
#include "common/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <string>
#include <vector>

#include "common/MakeString.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

TEST(MakeString, RestartResetsTheFormatButKeepsTheText) {
  Make_String::Builder builder;
  Make_String::restart(builder.target);
  builder.target << std::hex << std::uppercase << std::setfill('0') << std::setw(6) << 255
                 << std::showbase << std::setprecision(2) << 3.14159;
  // A stream in a failed state ignores further output, so restart has to clear the state as well
  // as the format.
  builder.target.setstate(std::ios_base::failbit);
  Make_String::restart(builder.target);
  // After the restart the padding is spaces again, 255 is decimal and 3.14159 is no longer cut to
  // two digits.
  builder.target << "|" << std::setw(4) << 42 << "|" << 255 << "|" << 3.14159;
  EXPECT_EQ(Make_String::take(builder.buffer), "0000FF3.1|  42|255|3.14159");
}

TEST(MakeString, TakeEmptiesTheBuffer) {
  Make_String::Builder builder;
  builder.target << "first message, long enough to outgrow a small string";
  EXPECT_EQ(Make_String::take(builder.buffer),
            "first message, long enough to outgrow a small string");
  // Taking again gives nothing, yet the buffer stays usable: the next text arrives without remains
  // of the first.
  EXPECT_EQ(Make_String::take(builder.buffer), "");
  builder.target << "second";
  EXPECT_EQ(Make_String::take(builder.buffer), "second");
}

// Ten-character groups "123456789 ": spaces at offsets 9, 19, 29, ...
std::string groups(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "123456789 ";
  return text;
}

TEST(WrapText, BreaksAtTheLastSpaceThatFits) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // 72 characters are the room of a line: the prefix takes 7 of the 80 columns and one column
  // stays free.
  const std::string seventyTwo = std::string(71, 'a') + "b";
  // A break replaces its space, so seven groups of ten give 69 characters. A word with no space to
  // break at is left whole, even beyond the width.
  const std::vector<Case> cases = {
      {"150 characters",
       groups(15),
       {groups(7).substr(0, 69), groups(7).substr(0, 69), "123456789 "}},
      {"no space at all", std::string(150, 'x'), {std::string(150, 'x')}},
      {"a long word after a short one",
       "ab " + std::string(100, 'x'),
       {"ab", std::string(100, 'x')}},
      {"exactly the room of a line", seventyTwo, {seventyTwo}},
      {"exactly the room, with spaces", groups(7) + "12", {groups(7) + "12"}},
      {"one more than the room, space at the edge", seventyTwo + " z", {seventyTwo, "z"}},
      {"a message ends with an empty line", "fatal error: x\n", {"fatal error: x\n"}},
      {"empty text", "", {""}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& line : c.lines) expected += "Oxbel: " + line + "\n";
    EXPECT_EQ(wrapText("Oxbel: ", c.text, 80), expected) << c.what;
  }
}

TEST(Printable, BytesOutsideThePrintableRangeAreEscaped) {
  EXPECT_EQ(printable("plain ~ text!"), "plain ~ text!");
  // The zero byte is added separately because a string built from a literal ends at its first
  // zero. A backslash stays single.
  EXPECT_EQ(printable(std::string("\x1B[2J\a\r\n\x0E\b\x7F\x80\xFF") + '\0' + "\\"),
            "\\x1B[2J\\x07\\x0D\\x0A\\x0E\\x08\\x7F\\x80\\xFF\\x00\\");
}

TEST(Diagnostics, MessagesGoToStandardErrorInTheirForms) {
  struct Case {
    const char* what;
    void (*report)();
    int exitCode;
    std::string err;
  };
  // In the wrapped case "fatal error: " uses 13 of the 72 characters, which leaves 59 for the
  // first line: six groups without their last space.
  const std::vector<Case> cases = {
      {"fatal error", [] { fatalError("unexpectedly out of memory"); }, 1,
       "Oxbel: fatal error: unexpectedly out of memory\n\n"},
      {"file open error", [] { fileOpenError("oxbel.cnf"); }, 1,
       "Oxbel: fatal error: cannot open file 'oxbel.cnf'\n\n"},
      {"usage error", [] { usageError("unknown option: -y"); }, 1,
       std::string("Oxbel: usage error: unknown option: -y\n\n") + kUsage},
      {"error goes on",
       [] {
         // Unlike the fatal forms, this one returns, so the line after it is printed and the exit
         // code is 0.
         errorMessage("Please hard-reset your BBC computer first");
         std::fputs("still here\n", stderr);
       },
       0, "Oxbel: error: Please hard-reset your BBC computer first\n\nstill here\n"},
      {"long fatal error is wrapped", [] { fatalError(groups(8)); }, 1,
       "Oxbel: fatal error: " + groups(6).substr(0, 59) + "\nOxbel: " + groups(2) + "\n\n"},
  };
  for (const Case& c : cases) {
    ProgramResult result = runInChild(c.report);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
  }
}

TEST(Diagnostics, FatalErrorRunsTheHookOnceBeforeItsMessage) {
  ProgramResult result = runInChild([] {
    setFatalErrorHook([] {
      std::fputs("hook\n", stderr);
      // A fatal error inside the hook must not run the hook again.
      fatalError("inside the hook");
    });
    // Written without a flush, so its arrival shows that a fatal exit does not lose buffered
    // output.
    std::fputs("output first\n", stdout);
    fatalError("outside");
  });
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "output first\n");
  // The inner error ends the process, so the message "outside" never appears.
  EXPECT_EQ(result.err, "hook\nOxbel: fatal error: inside the hook\n\n");
}

}  // namespace
}  // namespace oxbel::test
