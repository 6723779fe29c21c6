/*
 * Offers the volumes over HTTP: listing, searching, packing and unpacking images, and reading or
 * changing single files. The handlers share one pattern: take the parameters, call one method of
 * the volumes, and answer either its result or the Refusal it filled in. Calls that load or change
 * something pass the browser's address and port along as the peer. The small helpers at the top
 * serve these handlers, and some of them the selection and view code too.
 */
#include <cstdio>
#include <string>
#include <utility>

#include "web/Parameters.h"
#include "web/WebConsoleImpl.h"

namespace oxbel::web {

using Json = WebConsole::Impl::Json;

std::string WebConsole::Impl::peerOf(const Request& request) {
  return request.remote_addr + ":" + std::to_string(request.remote_port);
}

// The number is put in only when it is not 0, so a page must expect an error without one.
void WebConsole::Impl::answerRefusal(Response& response, const Refusal& why) {
  Json body{{"error", why.text}};
  if (why.error != 0) body["number"] = why.error;
  answerJson(response, why.status, body);
}

// A missing parameter and an empty one look the same to the caller; a handler that must tell them
// apart asks has_param itself.
std::string WebConsole::Impl::param(const Request& request, const char* name) {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

// False means that the text could not be read as an address. The fallback goes to parseAddress
// together with the text, which is empty when the parameter is missing.
bool WebConsole::Impl::addressOf(const Request& request, const char* name, uint32_t fallback,
                                 uint32_t& address) {
  return parseAddress(param(request, name), fallback, address);
}

// Moves the body out of the request instead of copying it, so request.body must not be read
// afterwards. On false the 413 answer has already been written and the handler has only to return.
bool WebConsole::Impl::takeBody(Request& request, Response& response, size_t most, Body& body) {
  if (request.body.size() > most) {
    refuse(response, 413, "larger than " + std::to_string(most) + " bytes");
    return false;
  }
  body = std::move(request.body);
  return true;
}

// Makes a name fit for a host's file and for a quoted header value: A/B becomes A_B. Control
// characters have to go as well, because set_header drops a value that holds a line break. The
// cast keeps bytes from 128 up as they are; as a signed char they would be negative and count as
// below 32.
std::string WebConsole::Impl::savedName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '"' || static_cast<uint8_t>(c) < 32 || c == 127) c = '_';
  return name;
}

std::string WebConsole::Impl::attachment(const std::string& name) {
  return "attachment; filename=\"" + savedName(name) + "\"";
}

// One line of name, load, exec and length, with L for a locked file, such as $.PROG FFFF1900
// FFFF8023 00000200 L. The name is written as the volume has it, not as savedName changes it.
std::string WebConsole::Impl::infLine(const std::string& name, const FileInfo& info) {
  return name + " " + hex8(info.load) + " " + hex8(info.exec) + " " + hex8(info.length) +
         ((info.attributes & kLockBit) != 0 ? " L" : "") + "\n";
}

std::string WebConsole::Impl::hex8(uint32_t value) {
  // Eight digits and the closing zero. 1900 hexadecimal is written as 00001900, and no 32-bit
  // value needs more.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

void WebConsole::Impl::routeVolumes() {
  WebVolumes& v = *volumes_;
  Get("/api/volumes", [&v](const Request&, Response& response) {
    Json list = Json::array();
    for (const VolumeSummary& volume : v.volumes()) {
      Json drives = Json::array();
      // drives, files and freeBytes run in parallel, so one index serves them all and the three
      // must be equally long.
      for (size_t i = 0; i < volume.drives.size(); ++i)
        drives.push_back({{"drive", volume.drives[i]},
                          {"files", volume.files[i]},
                          {"free", volume.freeBytes[i]}});
      list.push_back({{"name", volume.name},
                      {"kind", volume.kind},
                      {"quicky", volume.quicky},
                      {"drives", drives}});
    }
    answerJson(response, 200, list);
  });
  Post("/api/volumes", [&v](const Request& request, Response& response) {
    Refusal why;
    if (!v.makeVolume(peerOf(request), param(request, "name"), why))
      return answerRefusal(response, why);
    answerJson(response, 201, Json{{"name", param(request, "name")}});
  });
  // The request is not const here, since takeBody empties its body.
  Put("/api/images", [&v](Request& request, Response& response) {
    const std::string kind = param(request, "kind");
    if (kind != "ssd" && kind != "dsd") return refuse(response, 400, "kind is ssd or dsd");
    Body image;
    const bool doubleSided = kind == "dsd";
    if (!takeBody(request, response, WebVolumes::kLargestImage, image)) return;
    Refusal why;
    if (!v.addImage(peerOf(request), param(request, "name"), doubleSided, image.text(),
                    param(request, "unpack") == "1", why))
      return answerRefusal(response, why);
    answerJson(response, 201, Json{{"name", param(request, "name")}});
  });
  // The limit is kept beside the handler in the route's entry. It is the same figure that takeBody
  // is given above, and the two should change together.
  limitBody("PUT", "/api/images",
            [](const Request&) -> uint64_t { return WebVolumes::kLargestImage; });
  Get("/api/image", [&v](const Request& request, Response& response) {
    const bool doubleSided = param(request, "kind") == "dsd";
    std::vector<uint8_t> image;
    Refusal why;
    // Drive 0 is used when none is named; driveOf is asked only when the parameter is there.
    const int drive = request.has_param("drive") ? driveOf(request) : 0;
    if (!v.pack(param(request, "volume"), drive, doubleSided, image, why))
      return answerRefusal(response, why);
    response.set_header("Content-Disposition",
                        attachment(param(request, "volume") + (doubleSided ? ".dsd" : ".ssd")));
    response.set_content(std::string(image.begin(), image.end()), "application/octet-stream");
  });
  Get("/api/search", [&v](const Request& request, Response& response) {
    const std::string pattern = param(request, "name");
    if (pattern.empty() || pattern.size() > 64) return refuse(response, 400, "a name to look for");
    Json found = Json::array();
    for (const FoundFile& file : v.search(pattern))
      found.push_back({{"volume", file.volume}, {"drive", file.drive}, {"name", file.name}});
    answerJson(response, 200, found);
  });
  Get("/api/catalogue", [&v](const Request& request, Response& response) {
    DriveCatalogue catalogue;
    Refusal why;
    if (!v.catalogue(param(request, "volume"), driveOf(request), catalogue, why))
      return answerRefusal(response, why);
    // Written out directly: a drive may hold thousands of files, and a document of objects
    // would cost more than the listing.
    Json head{{"volume", catalogue.volume},        {"drive", catalogue.drive},
              {"title", catalogue.title},          {"cycle", catalogue.cycle},
              {"free", catalogue.freeBytes},       {"stamp", stampText(stampOf(catalogue))},
              {"bootOption", catalogue.bootOption}};
    std::string body = jsonText(head);
    // Takes off the closing brace, so that the list of files can be added to the same object:
    // {"drive":0} becomes {"drive":0,"files":[ and so on, until the end below closes both. This
    // relies on the compact form of jsonText, whose last character is the brace.
    body.pop_back();
    body += ",\"files\":[";
    // 96 bytes a file is an estimate to spare reallocations. A longer entry still fits, as the
    // string grows.
    body.reserve(body.size() + catalogue.files.size() * 96);
    for (size_t i = 0; i < catalogue.files.size(); ++i) {
      const CatalogueEntry& file = catalogue.files[i];
      if (i != 0) body += ',';
      body += "{\"name\":";
      // The name goes through jsonText to get its quotes and escapes. The other fields are
      // hexadecimal digits, numbers and true or false, which need none.
      body += jsonText(Json(file.name));
      body += ",\"load\":\"" + hex8(file.info.load) + "\",\"exec\":\"" + hex8(file.info.exec) +
              "\",\"length\":" + std::to_string(file.info.length) +
              ",\"locked\":" + ((file.info.attributes & kLockBit) != 0 ? "true" : "false") + "}";
    }
    body += "]}";
    response.set_content(body, "application/json");
  });
  Post("/api/title", [&v](const Request& request, Response& response) {
    Refusal why;
    if (!v.setTitle(peerOf(request), param(request, "volume"), driveOf(request),
                    param(request, "title"), why))
      return answerRefusal(response, why);
    answerJson(response, 200, Json{{"title", param(request, "title")}});
  });
  Post("/api/boot", [&v](const Request& request, Response& response) {
    const std::string option = param(request, "option");
    Refusal why;
    // Exactly one digit is taken, so that subtracting '0' below gives 0 to 3; 03 or an empty
    // option is refused.
    if (option.size() != 1 || option[0] < '0' || option[0] > '3')
      return refuse(response, 400, "a boot option is 0 to 3");
    if (!v.setBootOption(peerOf(request), param(request, "volume"), driveOf(request),
                         option[0] - '0', why))
      return answerRefusal(response, why);
    answerJson(response, 200, Json{{"bootOption", option[0] - '0'}});
  });
  Get("/api/file", [&v](const Request& request, Response& response) {
    const std::string name = param(request, "name");
    FileInfo info;
    std::vector<uint8_t> data;
    Refusal why;
    // The whole file is loaded even when only its .inf line is wanted, since load is what fills in
    // info.
    if (!v.load(peerOf(request), param(request, "volume"), driveOf(request), name, info, data, why))
      return answerRefusal(response, why);
    if (param(request, "inf") == "1") {
      response.set_header("Content-Disposition", attachment(name + ".inf"));
      response.set_content(infLine(name, info), "text/plain");
      return;
    }
    response.set_header("Content-Disposition", attachment(name));
    // The addresses have no place in the raw bytes, so they travel as headers beside them.
    response.set_header("X-Acorn-Load", hex8(info.load));
    response.set_header("X-Acorn-Exec", hex8(info.exec));
    response.set_content(std::string(data.begin(), data.end()), "application/octet-stream");
  });
  Put("/api/file", [&v](Request& request, Response& response) {
    FileInfo info;
    // Addresses left out are given 0 as their fallback, so a plain upload needs neither.
    if (!addressOf(request, "load", 0, info.load) || !addressOf(request, "exec", 0, info.exec))
      return refuse(response, 400, "addresses are hexadecimal");
    info.attributes = param(request, "locked") == "1" ? kLockBit : 0;
    Body data;
    if (!takeBody(request, response, kMaxFileSize, data)) return;
    // Taken before the data is moved into save, after which its size would no longer tell the
    // length.
    const size_t length = data.size();
    Refusal why;
    if (!v.save(peerOf(request), param(request, "volume"), driveOf(request), param(request, "name"),
                info, std::move(data), why))
      return answerRefusal(response, why);
    answerJson(response, 201, Json{{"name", param(request, "name")}, {"length", length}});
  });
  limitBody("PUT", "/api/file", [](const Request&) -> uint64_t { return kMaxFileSize; });
  Delete("/api/file", [&v](const Request& request, Response& response) {
    Refusal why;
    if (!v.remove(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), why))
      return answerRefusal(response, why);
    // 204 is success with no body, so nothing is set as content.
    response.status = 204;
  });
  Post("/api/rename", [&v](const Request& request, Response& response) {
    Refusal why;
    if (!v.rename(peerOf(request), param(request, "volume"), driveOf(request),
                  param(request, "name"), param(request, "to"), why))
      return answerRefusal(response, why);
    // The answer holds the new name, the one by which the file must be asked for from now on.
    answerJson(response, 200, Json{{"name", param(request, "to")}});
  });
  // Loads the file just as a download does, then leaves the answer, refusals included, to
  // showView.
  Get("/api/view", [&v](const Request& request, Response& response) {
    FileInfo info;
    std::vector<uint8_t> data;
    Refusal why;
    if (!v.load(peerOf(request), param(request, "volume"), driveOf(request), param(request, "name"),
                info, data, why))
      return answerRefusal(response, why);
    showView(request, response, info, data);
  });
  Post("/api/access", [&v](const Request& request, Response& response) {
    Refusal why;
    // Only locked=1 locks. Any other value, or none, unlocks the file.
    const bool locked = param(request, "locked") == "1";
    if (!v.setLocked(peerOf(request), param(request, "volume"), driveOf(request),
                     param(request, "name"), locked, why))
      return answerRefusal(response, why);
    answerJson(response, 200, Json{{"locked", locked}});
  });
}

}  // namespace oxbel::web
