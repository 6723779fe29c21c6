/*
 * Answers how a loaded file looks: as a BASIC listing, text, a dump, a teletext page or a screen.
 * views::choose proposes a view from the bytes and addresses, and the request's parameters may
 * override the view, the mode and the offset. The result is JSON, with one exception: a screen
 * asked for with png=1 is answered by the picture itself. Text and dumps go out in pages of
 * kViewPage bytes, while the other views work on the whole file.
 */
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"
#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

namespace {

// The palette a page asks for: "@N", the mode's colours as RGB triples in the file from byte N
// (as a program that shows the screen may keep them), or "RRGGBB,RRGGBB,...". Empty for the
// mode's own; false with why when text is neither.
bool paletteOf(const std::string& text, const std::vector<uint8_t>& data, int colours,
               std::vector<views::Rgb>& palette, std::string& why) {
  palette.clear();
  if (text.empty()) return true;
  std::vector<uint8_t> bytes;
  if (text[0] == '@') {
    uint64_t at = 0;
    const uint64_t length = static_cast<uint64_t>(colours) * 3;
    // The order of the tests matters: at is known to be within the file before it is subtracted,
    // so the unsigned difference cannot wrap. Four colours need 12 bytes, so in a file of 100
    // bytes @88 is the last that fits and @89 is refused.
    if (!parseCount(text.substr(1), at) || at > data.size() || data.size() - at < length) {
      why = "the palette @N is " + std::to_string(length) + " bytes of the file from byte N";
      return false;
    }
    bytes.assign(data.begin() + static_cast<long>(at),
                 data.begin() + static_cast<long>(at + length));
  } else {
    // Each step covers six digits and a comma. In FF0000,00FF00 the colours begin at 0 and 7. The
    // comma is looked for only where text goes on after the digits, so the last colour needs none.
    for (size_t i = 0; i < text.size(); i += 7) {
      uint32_t colour = 0;
      const std::string digits = text.substr(i, 6);
      const bool hex = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                       });
      if (!hex || (i + 6 < text.size() && text[i + 6] != ',') || !parseAddress(digits, 0, colour)) {
        why = "a palette is @N or colours RRGGBB separated by commas";
        return false;
      }
      // The casts keep the low eight bits of each shift: FF8000 gives 255, 128, 0.
      bytes.insert(bytes.end(), {static_cast<uint8_t>(colour >> 16),
                                 static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)});
    }
  }
  // Both forms of palette meet here as plain bytes, three to a colour. No result means that the
  // bytes do not make up triples.
  std::optional<std::vector<views::Rgb>> triples =
      views::paletteFromBytes(bytes.data(), bytes.size());
  if (!triples) {
    why = "a palette is RGB triples";
    return false;
  }
  palette = std::move(*triples);
  return true;
}

}  // namespace

// The view and mode are settled in steps, and later steps rely on earlier ones: the proposal, then
// the request's wishes, then the pairing of MODE 7 with the teletext view. A refusal may come at
// several points, each one ending the call.
void WebConsole::Impl::showView(const Request& request, Response& response, const FileInfo& info,
                                const std::vector<uint8_t>& data) {
  uint64_t offset = 0;
  const bool offsetGiven = request.has_param("offset");
  // Offset 0 is allowed even for an empty file, which therefore still gets a view; a higher offset
  // must point at a byte that exists.
  if (offsetGiven &&
      (!parseCount(param(request, "offset"), offset) || (offset != 0 && offset >= data.size())))
    return refuse(response, 400, "offset is a byte of the file");
  const views::Choice choice = views::choose(data, info.load, info.exec);
  const bool teletext =
      choice.view == views::View::kScreen && !choice.modes.empty() && choice.modes.front() == 7;
  std::string view = teletext ? "mode7" : views::nameOf(choice.view);
  // Too long a program falls back to a dump only when the view was proposed. This stands before
  // the as parameter is read, so an explicit as=basic is kept and gets the refusal further down.
  if (view == "basic" && data.size() > kViewPage) view = "dump";
  if (request.has_param("as")) view = param(request, "as");
  // -1 stands for no mode known, and is also what the answer then carries for a screen.
  int mode = choice.modes.empty() ? -1 : choice.modes.front();
  if (request.has_param("mode")) {
    const std::string text = param(request, "mode");
    if (text.size() != 1 || text[0] < '0' || text[0] > '7')
      return refuse(response, 400, "a screen mode is 0 to 7");
    mode = text[0] - '0';
  }
  // A screen of MODE 7 is teletext; MODE 7 asked of a screen shows it so.
  if (view == "screen" && mode == 7) view = "mode7";
  // Asking for mode7 by name overrides whatever mode was proposed or given.
  if (view == "mode7") mode = 7;
  // Where a screen begins: after the header the length and address say it has, unless asked.
  const size_t start = offsetGiven ? static_cast<size_t>(offset) : choice.header;
  if (view == "screen" && param(request, "png") == "1") {
    views::ScreenOptions options;
    options.mode = mode;
    options.offset = start;
    std::string error;
    // The layout is needed for the number of colours a palette @N must hold. With no mode known
    // MODE 0 is used for that count, though options.mode stays -1. Mode 7 does not get here, since
    // it has changed the view above.
    const std::optional<views::ModeLayout> layout = views::modeLayout(mode < 0 ? 0 : mode);
    if (!paletteOf(param(request, "palette"), data, layout->colours, options.palette, error))
      return refuse(response, 400, error);
    const std::vector<uint8_t> png = views::screenToPng(data, info.load, options, error);
    // An empty picture is the sign of failure, and error then says why.
    if (png.empty()) return refuse(response, 422, error);
    response.set_content(std::string(png.begin(), png.end()), "image/png");
    return;
  }
  Json body{{"view", view},
            {"chosen", teletext ? "mode7" : views::nameOf(choice.view)},
            {"why", choice.why},
            {"modes", choice.modes},
            {"load", hex8(info.load)},
            {"exec", hex8(info.exec)},
            {"length", data.size()}};
  // The page of the text or dump asked for.
  const size_t first = static_cast<size_t>(offset);
  // first is at most data.size() by the check on offset, so first to end is a valid range, empty
  // for an empty file.
  const size_t end = std::min(data.size(), first + kViewPage);
  auto page = [&] { return std::vector<uint8_t>(data.begin() + first, data.begin() + end); };
  auto paged = [&] {
    body["offset"] = first;
    // The offset of the page that follows, or null on the last. A file of kViewPage + 10 bytes
    // gives kViewPage at offset 0, and null when asked from there.
    body["next"] = end < data.size() ? Json(end) : Json(nullptr);
  };
  if (view == "basic") {
    if (data.size() > kViewPage)
      return refuse(response, 422, "longer than a BASIC program can be: view it as text or a dump");
    const views::BasicListing listing = views::listBasic(data);
    if (!listing) return refuse(response, 422, "not a BASIC program: " + listing.error->reason);
    body["text"] = listing.text;
  } else if (view == "text") {
    body["text"] = views::text(page());
    paged();
  } else if (view == "dump") {
    views::DumpOptions options;
    // A file whose load address is unknown is dumped as if it began at 0.
    uint32_t load = info.load == kUnknown ? 0 : info.load;
    // The I/O processor's FFFFxxxx is xxxx, so that the pages after count on from it.
    if ((load & 0xFFFF0000) == 0xFFFF0000) load &= 0xFFFF;
    // The dump's addresses are those in memory, not in the file. With load FFFF1900 and offset 256
    // the first line is at 1A00.
    options.address = load + static_cast<uint32_t>(first);
    options.width = 16;
    body["text"] = views::dump(page(), options);
    paged();
  } else if (view == "mode7") {
    body["html"] = views::teletextToHtml(data, start);
    body["mode"] = 7;
    body["start"] = start;
  } else if (view == "screen") {
    // Only says that there is a picture; the bytes come from a request with png=1.
    body["image"] = true;
    body["mode"] = mode;
    body["start"] = start;
  } else {
    return refuse(response, 400, "views are basic, text, dump, screen and mode7");
  }
  answerJson(response, 200, body);
}

}  // namespace oxbel::web
