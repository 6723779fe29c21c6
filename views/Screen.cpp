/*
 * Recognises a saved BBC screen by its load address and length, and turns its bytes into a picture
 * and then a PNG. One table of mode layouts drives both the guess and the drawing. Drawing settles
 * the mode, layout and palette first, and an error at that stage comes back as a string with no
 * picture. The encoder hands the finished RGB rows to libpng, whose callbacks share one sink for
 * the output bytes and the error text.
 */
#include "views/Screen.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace oxbel::views {

namespace {

// Screens end at &8000; the first of modes 0 to 2 begins at &3000.
constexpr uint32_t kScreenEnd = 0x8000;
// A header before a screen is "a little": at most this many bytes.
constexpr size_t kMostHeader = 512;
constexpr int kPictureWidth = 640;

// In mode order, so the first mode a guess lists is the lowest. The 0 colours of mode 7 mark it as
// having no pixels to draw.
const ModeLayout kLayouts[] = {
    {0, 0x3000, 20480, 80, 32, 2, 8},  {1, 0x3000, 20480, 80, 32, 4, 8},
    {2, 0x3000, 20480, 80, 32, 16, 8}, {3, 0x4000, 16000, 80, 25, 2, 10},
    {4, 0x5800, 10240, 40, 32, 2, 8},  {5, 0x5800, 10240, 40, 32, 4, 8},
    {6, 0x6000, 8000, 40, 25, 2, 10},  {7, 0x7C00, 1000, 40, 25, 0, 1},
};

// An address in the BBC's own memory: 16 bits, with the I/O processor's FFFF (or the 18-bit
// 3) above them or nothing.
std::optional<uint32_t> hostAddress(uint32_t load) {
  // 0x3000, 0xFFFF3000 and 0x33000 all give 0x3000; with another high half the file is taken for
  // no screen.
  const uint32_t high = load >> 16;
  if (high == 0 || high == 0xFFFF || high == 3) return load & 0xFFFF;
  return std::nullopt;
}

int pixelsPerByte(int colours) { return colours == 2 ? 8 : colours == 4 ? 4 : 2; }

// The colour of pixel n of a byte (n = 0 leftmost).
int colourOf(uint8_t byte, int colours, int n) {
  auto bit = [byte](int b) { return (byte >> b) & 1; };
  if (colours == 2) return bit(7 - n);
  // 0x88 has bits 7 and 3 set, so pixel 0 gets colour 2 + 1 = 3 and pixels 1 to 3 get 0.
  if (colours == 4) return 2 * bit(7 - n) + bit(3 - n);
  const int top = n == 0 ? 7 : 6;
  return 8 * bit(top) + 4 * bit(top - 2) + 2 * bit(top - 4) + bit(top - 6);
}

}  // namespace

std::optional<ModeLayout> modeLayout(int mode) {
  for (const ModeLayout& layout : kLayouts)
    if (layout.mode == mode) return layout;
  return std::nullopt;
}

std::optional<ScreenGuess> guessScreen(size_t length, uint32_t load) {
  const std::optional<uint32_t> address = hostAddress(load);
  if (!address) return std::nullopt;
  ScreenGuess guess;
  for (const ModeLayout& layout : kLayouts) {
    const size_t room = kScreenEnd - layout.start;
    // Modes 3, 6 and 7 leave spare bytes before &8000, so a save may stop at the last byte used or
    // run on to the end: 1000 to 1024 bytes for mode 7.
    if (*address == layout.start && length >= layout.used && length <= room) {
      guess.modes.push_back(layout.mode);
    } else if (*address < layout.start && layout.start - *address <= kMostHeader &&
               *address + length == kScreenEnd) {
      // 0x5100 bytes loading at 0x2F00 end at 0x8000 and give a header of 0x100. The different
      // starts lie at least 0x800 apart, more than kMostHeader, so one address cannot fit two of
      // them, and the modes of a guess share one header size.
      guess.modes.push_back(layout.mode);
      guess.header = layout.start - *address;
    }
  }
  if (guess.modes.empty()) return std::nullopt;
  return guess;
}

std::vector<Rgb> defaultPalette(int colours) {
  const Rgb black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0}, yellow{255, 255, 0}, blue{0, 0, 255},
      magenta{255, 0, 255}, cyan{0, 255, 255}, white{255, 255, 255};
  if (colours == 2) return {black, white};
  if (colours == 4) return {black, red, yellow, white};
  std::vector<Rgb> sixteen = {black, red, green, yellow, blue, magenta, cyan, white};
  // The flashing colours 8 to 15 start in the colour of their first phase: 8 + n shows n.
  for (int n = 0; n < 8; ++n) sixteen.push_back(sixteen[n]);
  return sixteen;
}

std::optional<std::vector<Rgb>> paletteFromBytes(const uint8_t* bytes, size_t length) {
  if (length == 0 || length % 3 != 0) return std::nullopt;
  std::vector<Rgb> palette;
  for (size_t i = 0; i < length; i += 3) palette.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return palette;
}

Rgb Picture::at(int x, int y) const {
  // x must be below width and y below height, neither negative, as the index is used as it comes.
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

DrawnScreen drawScreen(const std::vector<uint8_t>& data, uint32_t load,
                       const ScreenOptions& options) {
  DrawnScreen drawn;
  int mode = options.mode;
  if (mode < 0) {
    const std::optional<ScreenGuess> guess = guessScreen(data.size(), load);
    if (!guess) {
      drawn.error = "the length and load address are those of no screen; give the mode";
      return drawn;
    }
    // A guess holds at least one mode, so modes[0] exists. Its header is not applied here: where
    // the screen begins in the file comes from options.offset alone.
    mode = guess->modes[0];
  }
  const std::optional<ModeLayout> layout = modeLayout(mode);
  if (!layout) {
    drawn.error = "there is no mode " + std::to_string(mode) + " (0 to 7)";
    return drawn;
  }
  if (layout->colours == 0) {
    drawn.error = "mode 7 is teletext, shown as text";
    return drawn;
  }
  const std::vector<Rgb> palette =
      options.palette.empty() ? defaultPalette(layout->colours) : options.palette;
  // colourOf gives values below the mode's colour count, so this check keeps the palette lookups
  // of the loop in range. Extra colours are ignored.
  if (palette.size() < static_cast<size_t>(layout->colours)) {
    drawn.error = "the palette has " + std::to_string(palette.size()) + " colours and mode " +
                  std::to_string(mode) + " needs " + std::to_string(layout->colours);
    return drawn;
  }
  drawn.mode = mode;
  const int perByte = pixelsPerByte(layout->colours);
  const int bbcWidth = layout->columns * perByte;
  // Divides evenly: mode 1 is 80 * 4 = 320 pixels wide and gets 2, mode 2 is 80 * 2 = 160 and gets
  // 4.
  const int scaleX = kPictureWidth / bbcWidth;
  Picture& picture = drawn.picture;
  picture.width = kPictureWidth;
  picture.height = layout->rows * layout->shownLines * 2;
  picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  // The fill comes first because the loop below draws eight lines a row; the ninth and tenth of
  // modes 3 and 6 keep this colour.
  const Rgb background = palette[0];
  for (size_t i = 0; i < picture.rgb.size(); i += 3) {
    picture.rgb[i] = background.r;
    picture.rgb[i + 1] = background.g;
    picture.rgb[i + 2] = background.b;
  }
  for (int row = 0; row < layout->rows; ++row) {
    for (int column = 0; column < layout->columns; ++column) {
      for (int line = 0; line < 8; ++line) {
        const size_t at =
            options.offset + (static_cast<size_t>(row) * layout->columns + column) * 8 + line;
        const uint8_t byte = at < data.size() ? data[at] : 0;
        const int y = (row * layout->shownLines + line) * 2;
        for (int n = 0; n < perByte; ++n) {
          const Rgb colour = palette[colourOf(byte, layout->colours, n)];
          const int x = (column * perByte + n) * scaleX;
          for (int dy = 0; dy < 2; ++dy) {
            uint8_t* pixel = &picture.rgb[(static_cast<size_t>(y + dy) * picture.width + x) * 3];
            for (int dx = 0; dx < scaleX; ++dx, pixel += 3) {
              pixel[0] = colour.r;
              pixel[1] = colour.g;
              pixel[2] = colour.b;
            }
          }
        }
      }
    }
  }
  return drawn;
}

namespace {

struct PngSink {
  std::vector<uint8_t> bytes;
  std::string error;
};

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void flushPng(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  // Saved before the jump, since libpng's error handler must not return: control goes on at the
  // setjmp in writePng.
  sink->error = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The libpng calls, with its error return by longjmp: nothing here has a destructor to skip.
bool writePng(const Picture& picture, PngSink& sink, png_structp png, png_infop info) {
  // Must come before the other libpng calls here, because pngError jumps back to this point; that
  // second return is non-zero and ends the write.
  if (setjmp(png_jmpbuf(png)) != 0) return false;  // NOLINT(cert-err52-cpp): libpng's errors
  png_set_write_fn(png, &sink, appendPng, flushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, &picture.rgb[static_cast<size_t>(y) * picture.width * 3]);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// error is written on failure and left alone on success, so a caller should test for an empty
// result.
std::vector<uint8_t> encodePng(const Picture& picture, std::string& error) {
  PngSink sink;
  if (picture.width <= 0 || picture.height <= 0) {
    error = "the picture is empty";
    return {};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return {};
  }
  const bool written = writePng(picture, sink, png, info);
  // Freed on both outcomes, before the result is looked at. Bytes written ahead of an error are
  // dropped with the sink.
  png_destroy_write_struct(&png, &info);
  if (!written) {
    error = "libpng: " + sink.error;
    return {};
  }
  return std::move(sink.bytes);
}

std::vector<uint8_t> screenToPng(const std::vector<uint8_t>& data, uint32_t load,
                                 const ScreenOptions& options, std::string& error) {
  DrawnScreen drawn = drawScreen(data, load, options);
  if (!drawn.error.empty()) {
    error = drawn.error;
    return {};
  }
  return encodePng(drawn.picture, error);
}

}  // namespace oxbel::views
