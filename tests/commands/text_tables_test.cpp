/*
 * Compares the fixed texts a client can ask for, the command list and the error and syntax
 * messages, with complete expected strings. No files are needed, so each test starts a bare
 * session and sends all its requests over it, which also shows that one answer does not disturb
 * the next.
 */
#include <gtest/gtest.h>

#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

TEST(CommandTables, TheCommandListShowsEveryCommandWithItsArgumentsInAColumn) {
  Rig rig;
  rig.startSession();
  EXPECT_EQ(describe(rig.exchange(req::commandList(1))),
            textOf("  ACCESS    <wildname> (L)\r\n"
                   "  CLOSE\r\n"
                   "  COPY      <filename> <filename>\r\n"
                   "  COUNT     <wildname>\r\n"
                   "  CREATE    <filename> <length>\r\n"
                   "  DELETE    <filename>\r\n"
                   "  DIR       (<dir>)\r\n"
                   "  DRIVE     <drive>\r\n"
                   "  DUMP      <filename>\r\n"
                   "  ENABLE\r\n"
                   "  EX        (<dir>)\r\n"
                   "  INFO      <wildname>\r\n"
                   "  LIB       (<dir>)\r\n"
                   "  OPEN\r\n"
                   "  REMOVE    <filename>\r\n"
                   "  RENAME    <filename> <filename>\r\n"
                   "  TYPE      <filename>\r\n"
                   "  VOLS      (<wildname>)\r\n"
                   "  VOL       (<wildname>)\r\n"));

  // Any other selector gets a text reply with no text, whatever an earlier command left.
  for (uint8_t selector : {0, 2, 255}) {
    EXPECT_EQ(describe(rig.exchange(req::commandList(selector))), textOf("")) << int(selector);
  }
}

TEST(CommandTables, ErrorTextsAreLookedUpByNumberAndSyntaxesByCommand) {
  struct Case {
    uint8_t number;
    uint8_t command;
    const char* text;
  };
  // For error 220 the second number is a command's place in the list above, counted from 1: ACCESS
  // is 1, RENAME 16 and VOL 19. 0, 20 and 255 fall outside it and leave the syntax empty. Unknown
  // errors show both numbers.
  const Case cases[] = {
      {17, 0, "Escape"},
      {198, 3, "Too big (16 MB limit)"},
      {204, 0, "Bad filename"},
      {205, 0, "Bad drive"},
      {206, 0, "Bad dir"},
      {214, 9, "Not found"},
      {252, 0, "Bad address"},
      {253, 0, "Bad string"},
      {220, 1, "Syntax: ACCESS <wildname> (L)"},
      {220, 16, "Syntax: RENAME <filename> <filename>"},
      {220, 19, "Syntax: VOL (<wildname>)"},
      {220, 0, "Syntax: "},
      {220, 20, "Syntax: "},
      {220, 255, "Syntax: "},
      {222, 5, "Unknown error #222/5"},
      {99, 7, "Unknown error #99/7"},
      {0, 0, "Unknown error #0/0"},
      {255, 255, "Unknown error #255/255"},
      // The error texts the server raises itself are not in the table the client asks.
      {194, 0, "Unknown error #194/0"},
  };
  Rig rig;
  rig.startSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.number));
    EXPECT_EQ(describe(rig.exchange(req::errorText(c.number, c.command))),
              errorOf(c.number, c.text));
  }
  // The whole frame is checked once. 0x0E is 14, the count of bytes after it: the error number
  // 0xCC (204), twelve characters of text and the closing zero.
  EXPECT_EQ(rig.rawExchange(req::errorText(204, 0)),
            (Bytes{0xAA, 0xAA, 0x55, 0x02, 0x0E, 0xCC, 'B', 'a', 'd', ' ', 'f', 'i', 'l', 'e', 'n',
                   'a', 'm', 'e', 0x00}));
}

}  // namespace
}  // namespace oxbel::test
