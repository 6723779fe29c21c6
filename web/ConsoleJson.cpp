/*
 * Turns the console's state into JSON and puts it on a response. Link states and served requests
 * become Json values through linksJson and servedJson. answerJson writes such a value out with its
 * status, and refuse is the same path for an object holding just an error text. All the text goes
 * through jsonText, so the handling of bad bytes is settled in one place.
 */
#include <string>

#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

// The output is compact, on one line. Bytes that are not valid UTF-8 become the replacement
// character; with the library's default handler dump would throw on them.
std::string WebConsole::Impl::jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void WebConsole::Impl::answerJson(Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(jsonText(body), "application/json");
}

void WebConsole::Impl::refuse(Response& response, int status, const std::string& why) {
  answerJson(response, status, Json{{"error", why}});
}

Json WebConsole::Impl::linksJson(const std::vector<LinkState>& states) const {
  // Made an array explicitly, because a default Json with nothing pushed to it would be written as
  // null, not [].
  Json links = Json::array();
  for (size_t i = 0; i < states.size(); ++i) {
    const LinkState& state = states[i];
    Json channels = Json::array();
    // Mode 1 is written as input and 2 as output; whatever other value a channel holds comes out
    // as update.
    for (const ChannelState& channel : state.channels)
      channels.push_back({{"handle", channel.handle},
                          {"name", channel.name},
                          {"mode", channel.mode == 1   ? "input"
                                   : channel.mode == 2 ? "output"
                                                       : "update"},
                          {"pointer", channel.pointer},
                          {"extent", channel.extent}});
    Json boot = Json::array();
    for (uint8_t option : state.bootOptions) boot.push_back(option);
    links.push_back({{"index", i},
                     {"link", state.link},
                     {"state", activityName(state.activity)},
                     {"problem", state.problem},
                     {"session", state.session},
                     {"volume", state.volume},
                     {"drive", state.drive},
                     {"directory", state.directory},
                     {"libraryDrive", state.libraryDrive},
                     {"libraryDirectory", state.libraryDirectory},
                     {"fnTrans", state.fnTrans},
                     {"bootOptions", boot},
                     {"channels", channels},
                     {"requests", state.requests}});
  }
  return links;
}

// The link is null in the answer when the request came from no link; the line then carries
// served.name in place of a link's name. Otherwise served.link must be a valid index into
// linkNames_.
Json WebConsole::Impl::servedJson(RequestLog& formatter, const LinkBoard::Served& served) const {
  std::string line;
  const bool ofLink = served.link != LinkBoard::kNoLink;
  formatter.formatLine(served.record, ofLink ? linkNames_[served.link] : served.name, line);
  // One trailing line break goes, since the line travels as a JSON string.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return Json{{"sequence", served.sequence},
              {"link", ofLink ? Json(served.link) : Json(nullptr)},
              {"line", line}};
}

}  // namespace oxbel::web
