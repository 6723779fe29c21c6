// The views on arbitrary bytes: every listing of a program that parses tokenises back to the
// same bytes, and tokenising, text, dumps, teletext, screens and the choice of a view take any
// input without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace views = oxbel::views;
  const std::vector<uint8_t> bytes(data, data + size);
  for (int version : {2, 4}) {
    const views::BasicListing listing = views::listBasic(bytes, {version});
    if (listing) {
      const views::Tokenised back = views::tokenise(listing.text, {version});
      if (!back || back.bytes != bytes) std::abort();
    }
  }
  // The program a file begins with is one whole, and a whole program is its own length.
  if (const std::optional<size_t> length = views::programLength(bytes)) {
    if (*length > size ||
        views::checkBasic(std::vector<uint8_t>(bytes.begin(), bytes.begin() + *length)))
      std::abort();
  } else if (!views::checkBasic(bytes)) {
    std::abort();
  }
  const views::Tokenised tokenised = views::tokenise(std::string(bytes.begin(), bytes.end()));
  if (tokenised && views::checkBasic(tokenised.bytes)) std::abort();
  std::string shown =
      views::text(bytes) + views::dump(bytes, {size > 0 ? data[0] * 0x100u : 0, 16});
  for (views::TeletextStyle style :
       {views::TeletextStyle::kPlain, views::TeletextStyle::kAnsi, views::TeletextStyle::kHtml})
    shown += views::teletext(bytes, style, size > 0 ? data[0] : 0);
  const views::Choice choice = views::choose(bytes, size > 1 ? 0x3000u + data[1] : 0, 0);
  // A picture is a megabyte to draw: one input in four draws one.
  if (size < 4 || (data[3] & 6) != 0) return 0;
  views::ScreenOptions options;
  options.mode = size > 2 ? data[2] % 7 : 0;
  options.offset = choice.header;
  if (size > 3 && (data[3] & 1) != 0) options.palette = *views::paletteFromBytes(data, 3);
  const views::DrawnScreen drawn = views::drawScreen(bytes, 0x3000, options);
  if (drawn.error.empty() && drawn.picture.rgb.size() != static_cast<size_t>(drawn.picture.width) *
                                                             drawn.picture.height * 3)
    std::abort();
  return 0;
}
