/*
 * The parts of HTTP that need no socket: parameters and headers of a request, the building of a
 * response, the table of routes, and the parsing of URLs and ranges. A query is split by
 * parseQuery and decoded by decodeUrl into the parameters that get_param_value reads. A route's
 * handler and body limit share one entry, keyed by method and path.
 */
#include "web/Http.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace oxbel::web {

// An ordering for map keys under which Content-Type and content-type are the same key.
bool CaseBlind::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::get_param_value(const std::string& name) const {
  const auto found = params.find(name);
  return found == params.end() ? std::string() : found->second;
}

std::string Request::get_header_value(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

void Response::set_header(const std::string& name, const std::string& value) {
  // A value never carries a line break into the head.
  if (value.find_first_of("\r\n") != std::string::npos) return;
  // Several cookies may be set in one response, each on a header line of its own, so these add up.
  // For other names the new value replaces the old.
  if (name == "Set-Cookie") {
    headers.emplace(name, value);
    return;
  }
  headers.erase(name);
  headers.emplace(name, value);
}

std::string Response::get_header_value(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

void Response::set_content(std::string content, const std::string& type) {
  body = std::move(content);
  set_header("Content-Type", type);
}

// The body is not stored but asked for in parts through next; done is kept beside it for the end
// of the stream.
void Response::set_stream(const std::string& type, std::function<bool(std::string&)> nextPart,
                          std::function<void()> ended) {
  set_header("Content-Type", type);
  next = std::move(nextPart);
  done = std::move(ended);
}

void Router::add(const std::string& method, const std::string& path, Handler handler) {
  // The index makes the entry if there is none, so add and limitBody may come in either order
  // without losing what the other has stored.
  routes_[{method, path}].handler = std::move(handler);
}

void Router::limitBody(const std::string& method, const std::string& path, BodyLimit most) {
  routes_[{method, path}].most = std::move(most);
}

const Route* Router::find(const std::string& method, const std::string& path) const {
  // HEAD is looked up as GET, so one handler serves both. Null means that no entry exists for the
  // pair.
  const auto found = routes_.find({method == "HEAD" ? "GET" : method, path});
  return found == routes_.end() ? nullptr : &found->second;
}

std::string decodeUrl(const std::string& text, bool plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits are checked first, so stoi cannot throw. An incomplete or wrong escape such as
    // %4 or %zz stays in the text as it is, while %41 becomes A.
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (c == '+' && plus) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Splits before decoding, so an escaped & or = stays part of its name or value. In a=1&&b=x=y the
// empty pair is skipped and b is x=y, cut at the first equals sign.
void parseQuery(const std::string& text, Params& params) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      params.emplace(
          decodeUrl(pair.substr(0, equals), true),
          equals == std::string::npos ? std::string() : decodeUrl(pair.substr(equals + 1), true));
    }
    at = end + 1;
  }
}

namespace {

// A decimal number of the whole of text.
bool numberOf(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A header that is not understood, or asks for several ranges, gives kWhole, as if there were
// none. range is set only along with kPart.
RangeAsk parseRange(const std::string& header, uint64_t size, ByteRange& range) {
  static const std::string kUnit = "bytes=";
  if (header.compare(0, kUnit.size(), kUnit) != 0) return RangeAsk::kWhole;
  std::string spec = header.substr(kUnit.size());
  spec.erase(std::remove(spec.begin(), spec.end(), ' '), spec.end());
  if (spec.find(',') != std::string::npos) return RangeAsk::kWhole;
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) return RangeAsk::kWhole;
  const std::string from = spec.substr(0, dash);
  const std::string to = spec.substr(dash + 1);
  uint64_t first = 0;
  uint64_t last = 0;
  if (from.empty()) {
    // The last bytes: "-500".
    if (!numberOf(to, last)) return RangeAsk::kWhole;
    if (last == 0 || size == 0) return RangeAsk::kUnsatisfiable;
    // Asking for more than there is gives everything. Of 1000 bytes, -500 gives first 500 and
    // length 500, and -5000 gives first 0 and length 1000.
    range.length = std::min(last, size);
    range.first = size - range.length;
    return RangeAsk::kPart;
  }
  if (!numberOf(from, first)) return RangeAsk::kWhole;
  if (to.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!numberOf(to, last) || last < first) {
    return RangeAsk::kWhole;
  }
  // Also catches an empty file, so size - 1 below cannot wrap. With 1000 bytes, 900-2000 is cut to
  // last 999, which gives a length of 100.
  if (first >= size) return RangeAsk::kUnsatisfiable;
  last = std::min(last, size - 1);
  range.first = first;
  range.length = last - first + 1;
  return RangeAsk::kPart;
}

}  // namespace oxbel::web
