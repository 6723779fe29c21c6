// BBC BASIC both ways: listings of stored lines, the bytes of typed lines, the round trip on
// every real program of the disc images, and files that are no program.
#include "views/Basic.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/TestData.h"
#include "tests/views/RealPrograms.h"

namespace oxbel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A program of one line: its number 10 and text bytes.
Bytes oneLine(const Bytes& text, unsigned number = 10) {
  Bytes program = {0x0D, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number & 0xFF),
                   static_cast<uint8_t>(text.size() + 4)};
  program.insert(program.end(), text.begin(), text.end());
  program.push_back(0x0D);
  program.push_back(0xFF);
  return program;
}

Bytes ascii(const std::string& text) { return {text.begin(), text.end()}; }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Typed lines and the bytes the BBC stores for their text.
struct Typed {
  std::string line;
  Bytes stored;
};

TEST(Tokenise, StoresTypedLinesAsTheBBCDoes) {
  const Typed cases[] = {
      {"10 PRINT \"HELLO\"", Bytes{0x20, 0xF1} + ascii(" \"HELLO\"")},
      {"10PRINT", Bytes{0xF1}},
      // Line numbers after GOTO, GOSUB, THEN, ELSE, RESTORE and in an ON ... GOTO list.
      {"10 GOTO 100", Bytes{0x20, 0xE5, 0x20, 0x8D, 0x44, 0x64, 0x40}},
      {"10 ON X GOTO 10,20",
       Bytes{0x20, 0xEE} + ascii(" X ") +
           Bytes{0xE5, 0x20, 0x8D, 0x54, 0x4A, 0x40, ',', 0x8D, 0x54, 0x54, 0x40}},
      {"10 IF A THEN 300 ELSE 20",
       Bytes{0x20, 0xE7} + ascii(" A ") +
           Bytes{0x8C, 0x20, 0x8D, 0x54, 0x6C, 0x41, 0x20, 0x8B, 0x20, 0x8D, 0x54, 0x54, 0x40}},
      // Numbers elsewhere are digits.
      {"10 X=100", ascii(" X=100")},
      // Not in strings, after REM or DATA, or in a star line.
      {"10 PRINT\"PRINT\"", Bytes{0x20, 0xF1} + ascii("\"PRINT\"")},
      {"10 REM PRINT", Bytes{0x20, 0xF4} + ascii(" PRINT")},
      {"10 DATA GOTO,1", Bytes{0x20, 0xDC} + ascii(" GOTO,1")},
      {"10 *FX 200,PRINT", ascii(" *FX 200,PRINT")},
      // Not inside a longer name; TOP is TO and P where it is a keyword; conditional keywords
      // stay names before a letter.
      {"10 ATOP=1", ascii(" ATOP=1")},
      {"10 X=TOP", ascii(" X=") + Bytes{0xB8, 'P'}},
      {"10 PRINTER", Bytes{0x20, 0xF1} + ascii("ER")},
      {"10 ENDX=1", ascii(" ENDX=1")},
      {"10 END", Bytes{0x20, 0xE0}},
      {"10 X=&DEF", ascii(" X=&DEF")},
      {"10 PROCTOP", Bytes{0x20, 0xF2} + ascii("TOP")},
      // Pseudo-variables at the start of a statement get their assignment token.
      {"10 TIME=0:X=TIME", Bytes{0x20, 0xD1} + ascii("=0:X=") + Bytes{0x91}},
      {"10 PTR#F=0", Bytes{0x20, 0xCF} + ascii("#F=0")},
      {"10 IF X THEN PAGE=&1900",
       Bytes{0x20, 0xE7} + ascii(" X ") + Bytes{0x8C, 0x20, 0xD0} + ascii("=&1900")},
      {"10 PRINT HIMEM", Bytes{0x20, 0xF1, 0x20, 0x93}},
      // Abbreviations.
      {"10 P.\"A\":E.", Bytes{0x20, 0xF1} + ascii("\"A\":") + Bytes{0xE1}},
      {"10 MO.7", Bytes{0x20, 0xEB} + ascii("7")},
      // Escapes give any byte.
      {"10 PRINT\"\\x81A\"", Bytes{0x20, 0xF1} + ascii("\"") + Bytes{0x81} + ascii("A\"")},
      {"10 \\x50RINT", Bytes{0x20} + ascii("PRINT")},
      {"10 A$=\"\\\"", ascii(" A$=\"\\\"")},
  };
  for (const Typed& c : cases) {
    const views::Tokenised result = views::tokenise(c.line);
    ASSERT_TRUE(result) << c.line << ": " << result.errors[0].reason;
    EXPECT_EQ(result.bytes, oneLine(c.stored)) << c.line;
  }
}

TEST(Tokenise, ReadsLineEndsAndBlankLinesAndRefusesLinesWithoutNumbers) {
  const views::Tokenised two = views::tokenise("10 A=1\r\n\n   20 B=2\rX");
  ASSERT_FALSE(two);
  ASSERT_EQ(two.errors.size(), 1u);
  EXPECT_EQ(two.errors[0].textLine, 4u);
  EXPECT_EQ(two.errors[0].reason, "no line number");
  const views::Tokenised fine = views::tokenise("10 A=1\r\n\n   20 B=2\n");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine.bytes, (Bytes{0x0D, 0, 10, 8, ' ', 'A', '=', '1', 0x0D, 0, 20, 8, ' ', 'B', '=',
                               '2', 0x0D, 0xFF}));
  EXPECT_EQ(views::tokenise("40000 PRINT").errors.at(0).reason, "line number above 32767");
  EXPECT_NE(views::tokenise("10 REM" + std::string(260, 'x')).errors.at(0).reason.find("251"),
            std::string::npos);
}

TEST(Tokenise, EditIsAKeywordOnlyInBasicFour) {
  EXPECT_EQ(views::tokenise("10 EDIT").bytes, oneLine(ascii(" EDIT")));
  EXPECT_EQ(views::tokenise("10 EDIT", {4}).bytes, oneLine(Bytes{0x20, 0xCE}));
  EXPECT_EQ(views::listBasic(oneLine(Bytes{0x20, 0xCE}), {4}).text, "   10 EDIT\n");
  EXPECT_EQ(views::listBasic(oneLine(Bytes{0x20, 0xCE})).text, "   10 \\xCE\n");
}

// Stored lines and LIST's output of them, with the escapes for what no typed line makes.
struct Listed {
  Bytes text;
  std::string listing;
  bool escaped;
};

TEST(ListBasic, ListsAsListDoesAndEscapesWhatNoTypedLineMakes) {
  const Listed cases[] = {
      {Bytes{0x20, 0xF1} + ascii(" \"HELLO\""), "   10 PRINT \"HELLO\"", false},
      {Bytes{0xF1, 0x3A, 0xE0}, "   10PRINT:END", false},
      {Bytes{0x20, 0xE5, 0x20, 0x8D, 0x44, 0x64, 0x40}, "   10 GOTO 100", false},
      {Bytes{0x20, 0xE5, 0x20, 0x8D, 0x60, 0x7F, 0x7F}, "   10 GOTO 32767", false},
      {Bytes{0x20, 0xD1} + ascii("=0:X=") + Bytes{0x91}, "   10 TIME=0:X=TIME", false},
      // Tokens' bytes inside strings and after REM are characters, here escaped.
      {Bytes{0x20, 0xF1} + ascii("\"") + Bytes{0x81, 0xF1} + ascii("\""),
       "   10 PRINT\"\\x81\\xF1\"", true},
      {Bytes{0x20, 0xF4, 0x20, 0xF1, 0x07}, "   10 REM \\xF1\\x07", true},
      // A keyword spelt in letters, a pseudo-variable in the other form, a text that begins
      // with a digit, a backslash that looks like an escape.
      {ascii(" PRINT"), "   10 \\x50RINT", true},
      {Bytes{0x20, 0x91} + ascii("=0"), "   10 \\x91=0", true},
      {ascii("5"), "   10\\x35", true},
      {ascii(" A$=\"\\x41\""), "   10 A$=\"\\x5Cx41\"", true},
      {ascii(" A$=\"\\\""), "   10 A$=\"\\\"", false},
      {Bytes{}, "   10", false},
  };
  for (const Listed& c : cases) {
    const Bytes program = oneLine(c.text);
    const views::BasicListing listing = views::listBasic(program);
    ASSERT_TRUE(listing) << c.listing;
    EXPECT_EQ(listing.text, c.listing + "\n");
    EXPECT_EQ(listing.escapedLines, c.escaped ? std::vector<unsigned>{10} : std::vector<unsigned>{})
        << c.listing;
    EXPECT_EQ(views::tokenise(listing.text).bytes, program) << c.listing;
  }
}

// Every real program: listing then tokenising gives back the stored bytes, and listing those
// gives the same text.
TEST(ListBasic, RoundTripIsExactOnEveryRealProgram) {
  ASSERT_TRUE(dfsFolderPresent());
  const std::vector<RealProgram> programs = realPrograms(kDfsDir);
  std::set<Bytes> distinct;
  std::vector<std::string> escaped;
  for (const RealProgram& program : programs) {
    distinct.insert(program.bytes);
    const views::BasicListing listing = views::listBasic(program.bytes);
    ASSERT_TRUE(listing) << program.name;
    const views::Tokenised back = views::tokenise(listing.text);
    ASSERT_TRUE(back) << program.name << ": " << back.errors[0].reason;
    EXPECT_EQ(back.bytes, program.bytes) << program.name;
    EXPECT_EQ(views::listBasic(back.bytes).text, listing.text) << program.name;
    if (!listing.escapedLines.empty()) escaped.push_back(program.name);
  }
  EXPECT_EQ(programs.size(), 37u);
  EXPECT_EQ(distinct.size(), 21u);
  // Teletext colour and graphics codes in strings and REMs, typed on the BBC with its function
  // keys, are escaped in the listing.
  EXPECT_EQ(escaped, (std::vector<std::string>{"Welcome-cut70000.ssd:0:$.!B", "Welcome.ssd:0:$.!B",
                                               "frogman.ssd:0:$.Ribbit"}));
}

// A line of a known program, as LIST shows it.
TEST(ListBasic, ShowsARealProgramAsListDoes) {
  ASSERT_TRUE(dfsFolderPresent());
  for (const RealProgram& program : realPrograms(kDfsDir)) {
    if (program.name != "Welcome.ssd:0:$.!B") continue;
    const views::BasicListing listing = views::listBasic(program.bytes);
    const std::string start =
        "   10 MODE 7\n"
        "   20PRINT \"Hello, this is the BBC Microcomputer.\"\n"
        "   30PRINT \"This message was automatically loaded.\"'\n"
        "   40PRINT \"This\\x82utility disc\\x87contains four\"\n";
    EXPECT_EQ(listing.text.substr(0, start.size()), start);
    EXPECT_EQ(listing.escapedLines, (std::vector<unsigned>{40, 120, 130, 160}));
    return;
  }
  FAIL() << "no $.!B in Welcome.ssd";
}

TEST(CheckBasic, SaysWhereTheStructureBreaks) {
  struct Broken {
    Bytes bytes;
    size_t offset;
    std::string reason;
  };
  const Broken cases[] = {
      {Bytes{}, 0, "the file ends without the program's end marker 0x0D 0xFF"},
      {ascii("HELLO"), 0, "a line begins with 0x48 instead of 0x0D"},
      {Bytes{0x0D, 0, 10, 6, 'A', 'B', 0x0D}, 6, "the file ends inside a line's header"},
      {Bytes{0x0D, 0, 10, 2, 0x0D, 0xFF}, 3, "a line's length 2 is shorter than its own header"},
      {Bytes{0x0D, 0, 10, 40, 'A', 0x0D, 0xFF}, 0,
       "a line of 40 bytes runs past the end of the file"},
      {Bytes{0x0D, 0, 10, 5, 'A', 'B', 0x0D, 0xFF}, 5, "a line begins with 0x42 instead of 0x0D"},
      {Bytes{0x0D, 0x80, 0, 4, 0x0D, 0xFF}, 1,
       "a line number's high byte 0x80 is above 32767, where BASIC ends the program"},
      {Bytes{0x0D, 0xFF, 0, 0}, 2, "2 bytes follow the program's end marker"},
  };
  for (const Broken& c : cases) {
    const views::BasicListing listing = views::listBasic(c.bytes);
    ASSERT_FALSE(listing) << c.reason;
    EXPECT_EQ(listing.error->offset, c.offset) << c.reason;
    EXPECT_EQ(listing.error->reason, c.reason);
    EXPECT_TRUE(listing.text.empty());
  }
  EXPECT_FALSE(views::checkBasic(Bytes{0x0D, 0xFF}));
}

}  // namespace
}  // namespace oxbel::test
