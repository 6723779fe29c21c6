// The tool's commands on ADFS images (.adf, .adl), which it reads and never changes: cat lists
// the directory tree, get writes one file, export writes the tree into folders with .inf
// sidecars, and the views show a file. Any other command on such an image is refused.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/Diagnostics.h"
#include "tool/Tool.h"

namespace oxbel::volume {

namespace {

// Whether path names an ADFS image by its extension, letter case ignored: .adl the large
// format, interleaved track by track; .adf the small or medium one.
bool namesAdfsImage(const std::string& path, bool& interleaved) {
  interleaved = endsWithIgnoringCase(path, ".adl");
  return interleaved || endsWithIgnoringCase(path, ".adf");
}

adfs::Disc readAdfs(const std::string& path) {
  bool interleaved = false;
  namesAdfsImage(path, interleaved);
  std::string problem;
  std::optional<adfs::Disc> disc =
      adfs::Disc::read(readWhole(path, "cannot read the ADFS image"), interleaved, problem);
  if (!disc) fail("cannot read the ADFS image '" + path + "': " + problem);
  return std::move(*disc);
}

const adfs::Object& objectOrFail(const adfs::Disc& disc, const std::string& image,
                                 const std::string& path) {
  const adfs::Object* object = disc.find(path);
  if (object == nullptr) fail("'" + path + "' not found in the ADFS image '" + image + "'");
  return *object;
}

const adfs::Object& fileOrFail(const adfs::Disc& disc, const std::string& image,
                               const std::string& path) {
  const adfs::Object& file = objectOrFail(disc, image, path);
  if (file.isDirectory())
    fail("'" + file.path + "' of the ADFS image '" + image +
         "' is a directory: export writes a directory's files");
  return file;
}

// A file's addresses and length, and its lock as the lock bit the .inf sidecars carry.
FileInfo infoOf(const adfs::Object& file) {
  return {file.load, file.exec, file.length, (file.access & adfs::kLocked) != 0 ? kLockBit : 0U};
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

size_t widestPath(const adfs::Object& directory) {
  size_t widest = directory.path.size();
  for (const adfs::Object& entry : directory.entries)
    widest = std::max(widest, entry.isDirectory() ? widestPath(entry) : entry.path.size());
  return widest;
}

// One line an entry, the tree in its order: a directory's entries follow it. A file's line
// has its access, load and execution addresses, length and start sector; a directory's its
// start sector and title.
void listTree(const adfs::Object& directory, size_t width, std::string& text,
              nlohmann::ordered_json& json) {
  json["name"] = directory.name;
  json["path"] = directory.path;
  json["access"] = adfs::accessText(directory.access);
  json["startSector"] = directory.startSector;
  json["sequence"] = directory.sequence;
  json["title"] = jsonText(directory.title);
  json["entries"] = nlohmann::ordered_json::array();
  for (const adfs::Object& entry : directory.entries) {
    std::string line = padded(entry.path, width) + " " + padded(adfs::accessText(entry.access), 4);
    nlohmann::ordered_json item;
    if (entry.isDirectory()) {
      text += line + " " + padded("(directory)", 26) + " " + hex(entry.startSector, 6) + " '" +
              printable(entry.title) + "'\n";
      listTree(entry, width, text, item);
    } else {
      text += line + " " + hex(entry.load, 8) + " " + hex(entry.exec, 8) + " " +
              hex(entry.length, 8) + " " + hex(entry.startSector, 6) + "\n";
      item["name"] = entry.name;
      item["path"] = entry.path;
      item["access"] = adfs::accessText(entry.access);
      item["locked"] = (entry.access & adfs::kLocked) != 0;
      item["load"] = entry.load;
      item["exec"] = entry.exec;
      item["length"] = entry.length;
      item["startSector"] = entry.startSector;
      item["sequence"] = entry.sequence;
    }
    json["entries"].push_back(item);
  }
}

}  // namespace

bool Tool::namesAdfsImage(const std::string& path) {
  bool interleaved = false;
  return volume::namesAdfsImage(path, interleaved);
}

bool Tool::adfsCommand(const Expect& expect) {
  const std::vector<std::string>& w = args_.words;
  const std::string& command = w[0];
  // The word that names the place: the second of import and pack (pack's image), else the first.
  const size_t at = command == "import" || command == "pack" ? 2 : 1;
  const bool packsAnAdfsImage = command == "pack" && w.size() > 1 && namesAdfsImage(w[1]);
  if (!packsAnAdfsImage && (at >= w.size() || !namesAdfsImage(w[at]))) return false;
  const std::string& image = packsAnAdfsImage ? w[1] : w[at];
  if (command == "cat") {
    expect(1, 1, {"--json"});
    adfsCat(image, readAdfs(image));
  } else if (command == "get") {
    expect(2, 3, {"--inf"});
    adfsGet(image, w[2], w.size() > 3 ? w[3] : std::string());
  } else if (command == "export") {
    expect(2, 2, {"--style"});
    adfsExport(image, w[2]);
  } else if (isViewCommand(command)) {
    expect(2, 2, viewCommandOptions(command));
    const adfs::Disc disc = readAdfs(image);
    const auto read = [&](const std::string&, const std::string& path) {
      const adfs::Object& file = fileOrFail(disc, image, path);
      return ViewedFile{file.path, infoOf(file), disc.data(file)};
    };
    try {
      runViewCommand(w, args_.values,
                     {read, [this](const std::string& p, const std::vector<uint8_t>& data) {
                        writeOutput(p, data, *calls_);
                      }});
    } catch (const ViewStop& stop) {
      throw Stop{stop.status, stop.text};
    }
  } else if (command == "unpack" || packsAnAdfsImage) {
    fail(command + " takes a DFS image, and '" + image +
         "' is an ADFS image: export writes its files into a folder with .inf sidecars");
  } else if (command == "new" || command == "put" || command == "delete" || command == "rename" ||
             command == "access" || command == "title" || command == "boot" ||
             command == "compact" || command == "import" || command == "pack") {
    fail("cannot " + command + " '" + image +
         "': ADFS images are only read (by cat, get, export and the views), never changed");
  } else {
    return false;
  }
  return true;
}

void Tool::adfsCat(const std::string& image, const adfs::Disc& disc) {
  const uint32_t free = disc.freeSectors();
  const uint8_t boot = disc.bootOption();
  const adfs::Object& root = disc.root();
  std::string text = "ADFS image '" + image + "': " + adfs::nameOf(disc.format()) + " (" +
                     adfs::letterOf(disc.format()) + "), " + std::to_string(disc.sectors()) +
                     " sectors: " + std::to_string(disc.sectors() - free) + " used, " +
                     std::to_string(free) + " free\n";
  text += "Title '" + printable(root.title) + "', boot option " + std::to_string(boot) + " (" +
          kBootOptionNames[boot & 3] + ")\n";
  nlohmann::ordered_json document;
  document["image"] = jsonText(image);
  document["kind"] = "adfs";
  document["format"] = std::string(1, adfs::letterOf(disc.format()));
  document["sectors"] = disc.sectors();
  document["sectorsUsed"] = disc.sectors() - free;
  document["sectorsFree"] = free;
  document["discId"] = hex(disc.discId(), 4);
  document["bootOption"] = boot;
  document["bootOptionName"] = kBootOptionNames[boot & 3];
  text += "$\n";
  nlohmann::ordered_json tree;
  listTree(root, std::max<size_t>(widestPath(root), 12), text, tree);
  document["root"] = tree;
  const std::string out = args_.has("--json") ? document.dump(2) + "\n" : text;
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void Tool::adfsGet(const std::string& image, const std::string& path, const std::string& hostFile) {
  if (hostFile == "-" && args_.has("--inf"))
    usage("--inf needs a HOSTFILE to write the sidecar beside");
  const adfs::Disc disc = readAdfs(image);
  const adfs::Object& file = fileOrFail(disc, image, path);
  const std::vector<uint8_t> data = disc.data(file);
  const std::string target = hostFile.empty() ? inf::hostNameOf(file.name) : hostFile;
  writeOutput(target, data, *calls_);
  if (args_.has("--inf"))
    writeOutput(target + ".inf", sidecarLine(inf::Style::kStandard, file.name, infoOf(file), data),
                *calls_);
}

void Tool::adfsExport(const std::string& image, const std::string& dir) {
  const inf::Style style = exportStyle();
  const adfs::Disc disc = readAdfs(image);
  int files = 0;
  int directories = 0;
  std::vector<std::string> notExported;
  DeferredSync deferred(*files_);
  // Each directory a folder, each file with its sidecar, which names it by its name in its
  // directory; the host names as export gives a drive's, a name taken before it getting ~2.
  const std::function<void(const adfs::Object&, const std::string&)> write =
      [&](const adfs::Object& directory, const std::string& folder) {
        if (!isDirectory(folder))
          if (HostResult made = files_->makeDirectory(folder); !made)
            fail("cannot make '" + folder + "': " + made.reason());
        std::vector<DirEntry> listed;
        for (const adfs::Object& entry : directory.entries)
          listed.push_back({{}, infoOf(entry), entry.name, entry.startSector});
        const std::vector<std::string> names = exportNames(listed);
        for (size_t i = 0; i < directory.entries.size(); ++i) {
          const adfs::Object& entry = directory.entries[i];
          const std::string path = folder + "/" + names[i];
          if (entry.isDirectory()) {
            ++directories;
            write(entry, path);
            continue;
          }
          // A file that cannot be written whole is named, and the export goes on without it.
          if (exportFile(path, style, entry.name, infoOf(entry), disc.data(entry)))
            ++files;
          else
            notExported.push_back(entry.path);
        }
      };
  write(disc.root(), dir);
  writeBootOption(dir, disc.bootOption());
  const int folders = directories + 1;
  printLine(stdout, "Exported " + counted(files, "file") + " in " + std::to_string(folders) +
                        (folders == 1 ? " directory" : " directories") + " of '" + image +
                        "' to '" + dir + "'");
  if (!notExported.empty()) fail("not exported: " + joined(notExported));
}

}  // namespace oxbel::volume
