// Text, dumps, screens and teletext, and the choice of a view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestData.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"

namespace oxbel::test {
namespace {

using Bytes = std::vector<uint8_t>;
using views::Rgb;

// Calls the view functions directly on bytes built in memory, apart from one real screen file, and
// checks the exact text, pixels or choice that come back. Text and dump turn bytes into a string.
// A screen goes through options into a picture, which can then be encoded as PNG, and errors come
// back as strings beside the result. The choice of a view is tested last, from contents, length
// and load address.
Bytes bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TextView, TurnsLineEndsToTheHostsAndEscapesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A carriage return and a line feed side by side count as one line end in either order, but two
  // carriage returns are two. A tab stays as it is. Bytes 0x81, 0x93 and 0x9D get their teletext
  // names, and 0x80 and 0xC1 are written in hex.
  const Case cases[] = {
      {"A\rB\r", "A\nB\n"},
      {"A\n\rB\r\nC\nD", "A\nB\nC\nD"},
      {"A\r\rB", "A\n\nB"},
      {"\tX\x07\x7F", "\tX\\x07\\x7F"},
      {"\x81Red\x93gfx\x9D\x80\xC1", "{red}Red{gfx yellow}gfx{new background}\\x80\\xC1"},
  };
  for (const Case& c : cases) EXPECT_EQ(views::text(bytes(c.in)), c.out) << c.in;
  // Without escapes only the line ends change, as oxbel-client's type has always shown text.
  EXPECT_EQ(views::text(bytes("A\x07\x81\r\nB"), {false, false}), "A\x07\x81\nB");
  // The first option turns escapes on, the second the teletext names. With only the first set,
  // 0x81 is written in hex and not as {red}.
  EXPECT_EQ(views::text(bytes("\x81"), {true, false}), "\\x81");
}

TEST(DumpView, LaysOutAddressHexAndCharactersAsDumpDoes) {
  Bytes data = bytes("HELLO, WORLD");
  data.push_back(0x0D);
  EXPECT_EQ(views::dump(data, {0xFFFF1900, 8}),
            "1900 48 45 4C 4C 4F 2C 20 57  HELLO, W\n"
            "1908 4F 52 4C 44 0D ** ** **  ORLD.\n");
  EXPECT_EQ(views::dump(data, {0, 16}),
            "0000 48 45 4C 4C 4F 2C 20 57 4F 52 4C 44 0D ** ** **  HELLO, WORLD.\n");
  // The second byte lies at 10000, beyond four digits, so the address widens to six. FFFF1900
  // above keeps four, as its upper half is dropped.
  EXPECT_EQ(views::dump(Bytes(2, 0), {0xFFFF, 8}), "00FFFF 00 00 ** ** ** ** ** **  ..\n");
  // No bytes give no line at all, not an empty row of asterisks.
  EXPECT_EQ(views::dump({}), "");
}

// One byte of a screen and the pixel it must light: the mode, the byte's offset and value, the
// picture pixel and its colour in the mode's default palette.
struct Lit {
  int mode;
  size_t offset;
  uint8_t value;
  int x, y;
  Rgb colour;
};

TEST(ScreenView, DrawsEachModesBytesWherePixelsAre) {
  const Rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, yellow{255, 255, 0},
      green{0, 255, 0};
  // A character cell is eight bytes, one below the other, and a screen line is two picture lines
  // high. In mode 0, offset 8 is the next cell, so bit 0 lands at x = 8 + 7 = 15, and offset 640
  // is the next row, at y = 8 * 2 = 16. Rows of modes 3 and 6 are ten lines apart, hence y = 20.
  // In mode 1, bits 7 and 3 form the first pixel's colour: 0x88 is 3, white, 0x80 is 2, yellow. In
  // mode 2, 0xAA sets the left pixel's four bits, colour 15.
  const Lit cases[] = {
      {0, 0, 0x80, 0, 0, white},    {0, 0, 0x80, 1, 0, black},    {0, 0, 0x80, 0, 1, white},
      {0, 8, 0x01, 15, 0, white},   {0, 1, 0x80, 0, 2, white},    {0, 640, 0x80, 0, 16, white},
      {1, 0, 0x88, 0, 0, white},    {1, 0, 0x80, 1, 0, yellow},   {1, 0, 0x08, 0, 0, red},
      {1, 0, 0x01, 6, 0, red},      {2, 0, 0x02, 0, 0, red},      {2, 0, 0x01, 4, 0, red},
      {2, 0, 0x04, 5, 1, green},    {2, 0, 0xAA, 0, 0, white},    {3, 640, 0x80, 0, 20, white},
      {3, 7, 0x80, 0, 14, white},   {4, 320, 0x80, 1, 16, white}, {5, 8, 0x08, 16, 0, red},
      {6, 320, 0x80, 0, 21, white},
  };
  for (const Lit& c : cases) {
    const views::ModeLayout layout = *views::modeLayout(c.mode);
    // The rest of the screen is zero, so a pixel lit in the wrong place shows up as black where a
    // colour is expected.
    Bytes screen(layout.used, 0);
    screen[c.offset] = c.value;
    views::ScreenOptions options;
    options.mode = c.mode;
    const views::DrawnScreen drawn = views::drawScreen(screen, 0, options);
    ASSERT_EQ(drawn.error, "");
    // The width is 640 in each of these modes: those with fewer pixels draw them wider, up to four
    // across in modes 2 and 5.
    EXPECT_EQ(drawn.picture.width, 640);
    EXPECT_EQ(drawn.picture.height, layout.rows * layout.shownLines * 2);
    const Rgb at = drawn.picture.at(c.x, c.y);
    EXPECT_TRUE(at == c.colour) << "mode " << c.mode << " offset " << c.offset << " at " << c.x
                                << "," << c.y << ": " << int(at.r) << "," << int(at.g) << ","
                                << int(at.b);
  }
  // The two lines under each row of modes 3 and 6 stay blank.
  views::ScreenOptions mode3;
  mode3.mode = 3;
  const views::DrawnScreen full = views::drawScreen(Bytes(16000, 0xFF), 0x4000, mode3);
  EXPECT_TRUE(full.picture.at(0, 15) == white);
  EXPECT_TRUE(full.picture.at(0, 16) == black);
  EXPECT_TRUE(full.picture.at(0, 19) == black);
}

// A file that cannot be opened gives empty bytes, which the caller's check of the size catches.
Bytes readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A real screen after its own 16-colour palette: a photograph of a BBC keyboard, its red f-key
// at the left, drawn in the palette's colours, and false-coloured in the default one.
TEST(ScreenView, DrawsTheRealKeyboardPictureWithItsOwnPalette) {
  ASSERT_TRUE(infFolderPresent());
  const Bytes file = readWhole(kInfDir + "/blitter-65xx-code/src/demos/scroll1/data/back.mo2");
  ASSERT_EQ(file.size(), 20528u);
  // 20528 is 48 + 20480, and 2FD0 + 48 is 3000, where a 20480-byte screen starts. Modes 0, 1 and 2
  // share that length and address, so the guess lists all three and the test has to set the mode
  // itself.
  const std::optional<views::ScreenGuess> guess = views::guessScreen(file.size(), 0x2FD0);
  ASSERT_TRUE(guess);
  EXPECT_EQ(guess->header, 48u);
  EXPECT_EQ(guess->modes, (std::vector<int>{0, 1, 2}));

  views::ScreenOptions options;
  options.mode = 2;
  options.offset = 48;
  options.palette = *views::paletteFromBytes(file.data(), 48);
  const views::DrawnScreen drawn = views::drawScreen(file, 0x2FD0, options);
  ASSERT_EQ(drawn.error, "");
  EXPECT_TRUE(drawn.picture.at(20, 120) == (Rgb{182, 47, 28}));     // the f-key
  EXPECT_TRUE(drawn.picture.at(100, 150) == (Rgb{248, 129, 105}));  // its legend
  EXPECT_TRUE(drawn.picture.at(330, 140) == (Rgb{77, 54, 37}));     // the keyboard's case
  EXPECT_TRUE(drawn.picture.at(10, 20) == (Rgb{239, 241, 238}));    // the desk behind

  // An empty palette means the mode's default colours, so the same pixels come out magenta and
  // blue.
  options.palette.clear();
  const views::DrawnScreen plain = views::drawScreen(file, 0x2FD0, options);
  EXPECT_TRUE(plain.picture.at(20, 120) == (Rgb{255, 0, 255}));
  EXPECT_TRUE(plain.picture.at(100, 150) == (Rgb{0, 0, 255}));

  std::string error;
  const Bytes png = views::encodePng(drawn.picture, error);
  ASSERT_EQ(error, "");
  // The signature, then IHDR with the width and height, big-endian.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8),
            (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // Eight bytes of signature, four of length and the four letters IHDR come first, so the width is
  // at 16 and the height at 20: 2 * 256 + 128 = 640 and 2 * 256 = 512.
  EXPECT_EQ(Bytes(png.begin() + 16, png.begin() + 24), (Bytes{0, 0, 2, 128, 0, 0, 2, 0}));
}

TEST(ScreenView, RefusesWhatCannotBeDrawn) {
  views::ScreenOptions options;
  // No mode is set yet, so the screen has to be recognised by its length and address, and 100
  // bytes match none.
  EXPECT_EQ(views::drawScreen(Bytes(100, 0), 0x1900, options).error,
            "the length and load address are those of no screen; give the mode");
  options.mode = 2;
  options.palette = {{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(views::drawScreen(Bytes(20480, 0), 0x3000, options).error,
            "the palette has 2 colours and mode 2 needs 16");
  // The two-colour palette is still set, yet the answer is about teletext: that refusal comes
  // before a complaint about the palette.
  options.mode = 7;
  EXPECT_EQ(views::drawScreen(Bytes(1000, 0), 0x7C00, options).error,
            "mode 7 is teletext, shown as text");
  // 47 bytes do not divide into triples of three.
  EXPECT_FALSE(views::paletteFromBytes(Bytes(47, 0).data(), 47));
}

TEST(Teletext, ShowsColoursAndBlockGraphics) {
  Bytes screen(1000, ' ');
  const Bytes row0 = {0x81, 'H', 'i', 0x97, 0xFF, 0xA1, 0xB5, 'A', 0x87, '<', '`'};
  std::copy(row0.begin(), row0.end(), screen.begin());
  // Under hold graphics, a control code's cell repeats the last block graphic instead of a space.
  // 0xAC therefore shows three times: as itself, at 0x9E and at 0x9D.
  screen[40] = 0x94;  // blue graphics, then a held graphic under hold graphics
  screen[41] = 0xAC;
  screen[42] = 0x9E;
  screen[43] = 0x9D;  // new background: blue
  screen[44] = 'X';   // a capital letter in graphics shows as itself
  const std::string plain = views::teletext(screen, views::TeletextStyle::kPlain);
  EXPECT_EQ(plain.substr(0, plain.find('\n')), " Hi \u2588\U0001FB00\u258CA <\u00A3");
  const std::string second = plain.substr(plain.find('\n') + 1);
  EXPECT_EQ(second.substr(0, second.find('\n')), " \U0001FB0B\U0001FB0B\U0001FB0BX");
  const std::string ansi = views::teletextToAnsi(screen);
  // A colour code takes effect from the next cell: the space of 0x81 is still white, and the space
  // of 0x97 still red.
  EXPECT_TRUE(ansi.starts_with("\x1b[37;40m \x1b[31;40mHi \x1b[37;40m\u2588")) << ansi;
  // New background takes effect in its own cell, so the held graphic and the X are both blue on
  // blue.
  EXPECT_NE(ansi.find("\x1b[34;44m\U0001FB0BX"), std::string::npos);
  const std::string html = views::teletextToHtml(screen);
  EXPECT_TRUE(
      html.starts_with("<pre class=\"teletext\"><span style=\"color:#fff;background:#000\"> "
                       "</span><span style=\"color:#f00;background:#000\">Hi </span>"))
      << html;
  EXPECT_NE(html.find("&lt;"), std::string::npos);
  // Blank rows still give a line each, so there are 25 newlines.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 25);
}

struct Chosen {
  Bytes data;
  uint32_t load;
  views::View view;
  std::vector<int> modes;
  size_t header;
};

TEST(Choose, PicksTheViewByWhatTheFileIs) {
  const Bytes program = {0x0D, 0, 10, 5, 0xF1, 0x0D, 0xFF};
  Bytes binary(300);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i);
  // The plain screens end at 8000, as 3000 + 5000 or 7C00 + 400 do, and an FFFF above the address
  // is ignored. With 48 bytes in front, the modes and header are still reported but the view is a
  // dump. The same 20480 bytes at 1900 are no screen.
  const Chosen cases[] = {
      {program, 0x1900, views::View::kBasic, {}, 0},
      {Bytes(20480, 0), 0x3000, views::View::kScreen, {0, 1, 2}, 0},
      {Bytes(16384, 0), 0xFFFF4000, views::View::kScreen, {3}, 0},
      {Bytes(10240, 0), 0x5800, views::View::kScreen, {4, 5}, 0},
      {Bytes(8192, 0), 0x6000, views::View::kScreen, {6}, 0},
      {Bytes(1024, ' '), 0x7C00, views::View::kScreen, {7}, 0},
      {Bytes(20528, 0), 0x2FD0, views::View::kDump, {0, 1, 2}, 48},
      {bytes("Hello\rWorld\r"), 0, views::View::kText, {}, 0},
      {binary, 0x1900, views::View::kDump, {}, 0},
      {Bytes(20480, 0), 0x1900, views::View::kDump, {}, 0},
  };
  for (const Chosen& c : cases) {
    // The execution address is 0 here, so the program must be recognised by its contents.
    const views::Choice choice = views::choose(c.data, c.load, 0);
    EXPECT_EQ(choice.view, c.view) << choice.why;
    EXPECT_EQ(choice.modes, c.modes) << choice.why;
    EXPECT_EQ(choice.header, c.header) << choice.why;
  }
  EXPECT_EQ(views::choose(program, 0x1900, 0x8023).why, "a BASIC program of 1 lines");
  // The address 8023 alone does not make bytes a program: the reason mentions it and says which
  // byte spoke against it.
  EXPECT_EQ(views::choose(binary, 0x1900, 0x8023).why,
            "bytes (its execution address is BASIC's, but a line begins with 0x00 instead of "
            "0x0D)");
  EXPECT_EQ(views::viewNamed("screen"), views::View::kScreen);
  EXPECT_FALSE(views::viewNamed("picture"));
}

}  // namespace
}  // namespace oxbel::test
