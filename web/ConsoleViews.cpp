#include <algorithm>
#include <string>

#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"
#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

void WebConsole::Impl::showView(const Request& request, Response& response, const FileInfo& info,
                                const std::vector<uint8_t>& data) {
  uint64_t offset = 0;
  if (request.has_param("offset") &&
      (!parseCount(param(request, "offset"), offset) || (offset != 0 && offset >= data.size())))
    return refuse(response, 400, "offset is a byte of the file");
  const views::Choice choice = views::choose(data, info.load, info.exec);
  const bool teletext =
      choice.view == views::View::kScreen && !choice.modes.empty() && choice.modes.front() == 7;
  std::string view = teletext ? "mode7" : views::nameOf(choice.view);
  if (view == "basic" && data.size() > kViewPage) view = "dump";
  if (request.has_param("as")) view = param(request, "as");
  int mode = choice.modes.empty() ? -1 : choice.modes.front();
  if (request.has_param("mode")) {
    const std::string text = param(request, "mode");
    if (text.size() != 1 || text[0] < '0' || text[0] > '6')
      return refuse(response, 400, "a screen mode is 0 to 6");
    mode = text[0] - '0';
  }
  if (view == "screen" && param(request, "png") == "1") {
    views::ScreenOptions options;
    options.mode = mode == 7 ? -1 : mode;
    options.offset = choice.header;
    std::string error;
    const std::vector<uint8_t> png = views::screenToPng(data, info.load, options, error);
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
  const size_t end = std::min(data.size(), first + kViewPage);
  auto page = [&] { return std::vector<uint8_t>(data.begin() + first, data.begin() + end); };
  auto paged = [&] {
    body["offset"] = first;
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
    uint32_t load = info.load == kUnknown ? 0 : info.load;
    // The I/O processor's FFFFxxxx is xxxx, so that the pages after count on from it.
    if ((load & 0xFFFF0000) == 0xFFFF0000) load &= 0xFFFF;
    options.address = load + static_cast<uint32_t>(first);
    options.width = 16;
    body["text"] = views::dump(page(), options);
    paged();
  } else if (view == "mode7") {
    body["html"] = views::teletextToHtml(data, choice.header);
  } else if (view == "screen") {
    body["image"] = true;
    body["mode"] = mode;
  } else {
    return refuse(response, 400, "views are basic, text, dump, screen and mode7");
  }
  answerJson(response, 200, body);
}

}  // namespace oxbel::web
