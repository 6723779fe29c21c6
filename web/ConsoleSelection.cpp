/*
 * Serves several files of one drive as a single download, either a zip or a single-sided disc
 * image. The drive's catalogue is read first, for the boot option, the title and the download's
 * name. Then the files are loaded one after another, gathered as zip entries or as files of an
 * image side. Nothing is sent until all of them are loaded, so the first failure turns the whole
 * answer into a refusal.
 */
#include <string>
#include <utility>
#include <vector>

#include "dfs/DfsImage.h"
#include "web/WebConsoleImpl.h"
#include "web/Zip.h"

namespace oxbel::web {

void WebConsole::Impl::routeSelection() {
  // The handler captures v by reference, which binds it to the volumes object itself and not to
  // this local name. It stays good after this function returns, for as long as the volumes live.
  WebVolumes& v = *volumes_;
  // Each file is loaded as a BBC loads it, one request each, logged as the browser's.
  Get("/api/selection", [&v](const Request& request, Response& response) {
    const std::string kind = param(request, "kind");
    if (kind != "ssd" && kind != "zip") return refuse(response, 400, "kind is ssd or zip");
    std::vector<std::string> names;
    // The name parameter is repeated, once for each file, as in name=A&name=B; get_param_value
    // would give just one of them.
    for (auto [at, end] = request.params.equal_range("name"); at != end; ++at)
      names.push_back(at->second);
    if (names.empty() || names.size() > kMostChosen)
      return refuse(response, 400, "name one to " + std::to_string(kMostChosen) + " files");
    const std::string volume = param(request, "volume");
    const int drive = driveOf(request);
    DriveCatalogue catalogue;
    Refusal why;
    if (!v.catalogue(volume, drive, catalogue, why)) return answerRefusal(response, why);
    dfs::ImageSide side;
    side.bootOption = static_cast<uint8_t>(catalogue.bootOption);
    std::vector<ZipEntry> entries;
    uint64_t bytes = 0;
    for (const std::string& name : names) {
      dfs::ImageFile file;
      std::vector<uint8_t> data;
      // The status and number of the refusal are kept, and the file's name is put before its text,
      // so that the user sees which of the files failed.
      if (!v.load(peerOf(request), volume, drive, name, file.info, data, why))
        return answerRefusal(response, Refusal{why.status, why.error, name + ": " + why.text});
      // The sum is checked after each load, so what is held in memory passes the limit by at most
      // one file.
      bytes += data.size();
      if (bytes > kMostChosenBytes)
        return refuse(response, 413, "more than " + std::to_string(kMostChosenBytes) + " bytes");
      if (kind == "zip") {
        // Named as a single download is, so that the pair unpacks side by side.
        const std::string host = savedName(name);
        entries.push_back({host + ".inf", infLine(name, file.info)});
        entries.push_back({host, std::string(data.begin(), data.end())});
      } else {
        file.acornName = name;
        file.data = std::move(data);
        side.files.push_back(std::move(file));
      }
    }
    const std::string title = catalogue.title.empty() ? catalogue.volume : catalogue.title;
    // Drive 2 of a volume GAMES is saved as GAMES-2.ssd or GAMES-2.zip.
    const std::string saved = catalogue.volume + "-" + std::to_string(drive) + "." + kind;
    if (kind == "zip") {
      response.set_header("Content-Disposition", attachment(saved));
      response.set_content(storedZip(entries), "application/zip");
      return;
    }
    std::vector<dfs::ImageSide> sides{std::move(side)};
    std::vector<uint8_t> image;
    std::vector<std::string> notes;
    // The title is cut to its first 12 characters. An empty problem means the image was written;
    // otherwise its text is the answer, with 422. The notes are not passed on.
    const std::string problem = dfs::writeImage(sides, title.substr(0, 12), image, notes);
    if (!problem.empty()) return refuse(response, 422, problem);
    response.set_header("Content-Disposition", attachment(saved));
    response.set_content(std::string(image.begin(), image.end()), "application/octet-stream");
  });
}

}  // namespace oxbel::web
