/*
 * Exports the files of a volume to host folders, each with a .inf sidecar that holds its Acorn
 * name and addresses, and imports such folders again. On export a bad file is reported and the
 * rest go on, with the failures named at the end. Import runs in stages: foldersOf reads the
 * sidecars into candidates, readData loads their data, and importDirectory checks them all before
 * it writes and saves. A drive's boot option and title travel in .opt4 and .title. From the clash
 * check on, importDirectory holds pointers to candidates, so the folder vectors must not change
 * after that.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "common/Diagnostics.h"
#include "host/HostPaths.h"
#include "tool/Tool.h"

namespace oxbel::volume {

std::string Tool::sidecarName(const std::string& acornName) {
  // Spaces, control characters, bytes above 126 and the quote itself would break up or end a name
  // in the sidecar line.
  auto unfit = [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte <= 32 || byte > 126 || c == '"';
  };
  if (std::none_of(acornName.begin(), acornName.end(), unfit)) return acornName;
  std::string quoted = "\"";
  for (char c : acornName) {
    // Inside quotes the percent sign is escaped too, so that it cannot be taken for the start of
    // an escape: $.A B% becomes "$.A%20B%25". A name that needs no quotes keeps its percent sign.
    if (unfit(c) || c == '%') {
      const auto byte = static_cast<uint8_t>(c);
      // Room for the percent sign, two hex digits and the closing zero that snprintf writes.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      quoted += escape;
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

// Length and CRC are taken from the data about to be written, not from info, so the sidecar
// describes the file that lies beside it.
std::vector<uint8_t> Tool::sidecarLine(inf::Style style, const std::string& acornName,
                                       const FileInfo& info, const std::vector<uint8_t>& data) {
  std::string line = inf::write(
      style, sidecarName(acornName), info.load, info.exec, static_cast<uint32_t>(data.size()),
      (info.attributes & kLockBit) != 0, inf::crc16(data.data(), data.size()));
  return {line.begin(), line.end()};
}

void Tool::writeOut(const std::string& path, const std::vector<uint8_t>& data) {
  HostResult written = files_->replace(path, data.data(), static_cast<uint32_t>(data.size()));
  if (!written) fail("cannot write '" + path + "': " + written.reason());
}

// Gives one host name per file, in the order of files, so that the caller can pair them by index.
// Names are compared without letter case, since a host may treat "A" and "a" as one file.
std::vector<std::string> Tool::exportNames(const std::vector<DirEntry>& files) {
  std::set<std::string> own;
  for (const DirEntry& file : files) own.insert(lowerAsciiString(inf::hostNameOf(file.acornName)));
  std::set<std::string> given;
  std::vector<std::string> names;
  for (const DirEntry& file : files) {
    const std::string base = inf::hostNameOf(file.acornName);
    std::string name = base;
    // A numbered name must avoid the names already given and also the plain names of files still
    // to come. For "A", "a" and "a~2" the second becomes "a~3", because "a~2" belongs to the
    // third. The plain name is exempt from the second test, as it is itself in own.
    for (int n = 2; given.contains(lowerAsciiString(name)) ||
                    (name != base && own.contains(lowerAsciiString(name)));
         ++n)
      name = base + "~" + std::to_string(n);
    given.insert(lowerAsciiString(name));
    names.push_back(name);
  }
  return names;
}

inf::Style Tool::exportStyle() {
  const auto found = args_.values.find("--style");
  if (found == args_.values.end() || found->second == "standard") return inf::Style::kStandard;
  if (found->second != "tubehost")
    usage("--style is standard or tubehost, not '" + found->second + "'");
  return inf::Style::kTubeHost;
}

bool Tool::exportFile(const std::string& path, inf::Style style, const std::string& acornName,
                      const FileInfo& info, const std::vector<uint8_t>& data) {
  // Tells the two failures apart. If the sidecar fails, the data file just written is removed, so
  // no data stays without its name and addresses; if the data fails, nothing is removed.
  bool dataWritten = false;
  try {
    writeOut(path, data);
    dataWritten = true;
    writeOut(path + ".inf", sidecarLine(style, acornName, info, data));
    return true;
  } catch (const Stop& stop) {
    // The Stop ends here and becomes a false, which lets exportSide go on with the next file.
    errorLine(stop.text);
    if (dataWritten) std::remove(path.c_str());
    return false;
  }
}

void Tool::writeBootOption(const std::string& dir, uint8_t option) {
  // Option 2 gives the two bytes "2" and newline. This is an array without a closing zero, so its
  // length is given by pointers below.
  const char digit[2] = {static_cast<char>('0' + (option & 3)), '\n'};
  writeOut(dir + "/.opt4", std::vector<uint8_t>(digit, digit + 2));
}

void Tool::exportDrive(const Place& place, const std::string& dir, const std::string& pattern) {
  std::shared_ptr<volumes::Volume> volume = open(place);
  if (!isDirectory(dir))
    if (HostResult made = files_->makeDirectory(dir); !made)
      fail("cannot make '" + dir + "': " + made.reason());
  DeferredSync deferred(*files_);
  // A two-sided image named without its side gives both, a drive folder each, as import takes
  // them back.
  std::vector<int> drives = {place.drive};
  if (!place.driveGiven && volume->capabilities().sectorLimited && hasDrive(*volume, 2))
    drives = {0, 2};
  std::vector<std::string> notExported;
  for (int drive : drives) {
    Place side = place;
    side.drive = drive;
    // The text is used in messages, so it must name the side being exported, for example "disc:2".
    if (drives.size() > 1) side.text = place.volume + ":" + std::to_string(drive);
    // Two sides go to dir/0 and dir/2, the one-digit names that foldersOf recognises as drive
    // folders; one side goes straight into dir.
    const std::string folder = drives.size() > 1 ? dir + "/" + std::to_string(drive) : dir;
    if (folder != dir && !isDirectory(folder))
      if (HostResult made = files_->makeDirectory(folder); !made)
        fail("cannot make '" + folder + "': " + made.reason());
    exportSide(*volume, side, folder, pattern, notExported);
  }
  // Raised only after every side has been through, so that the files that could be exported are
  // there even when the command fails.
  if (!notExported.empty()) fail("not exported: " + joined(notExported));
}

void Tool::exportSide(volumes::Volume& volume, const Place& place, const std::string& dir,
                      const std::string& pattern, std::vector<std::string>& notExported) {
  const inf::Style style = exportStyle();
  int written = 0;
  const std::vector<DirEntry> listed =
      pattern.empty() ? volume.list(place.drive) : matching(volume, place, pattern);
  // Made from the whole list at once, because the names are unique only among the files passed
  // together.
  const std::vector<std::string> names = exportNames(listed);
  for (size_t i = 0; i < listed.size(); ++i) {
    const DirEntry& file = listed[i];
    // A zero byte in the name marks a host file that has no Acorn name. It is noted but not
    // counted as a failure.
    if (file.acornName.find('\0') != std::string::npos) {
      note("host file '" + file.hostName + "' has no Acorn name in this volume; not exported");
      continue;
    }
    // A file that cannot be read or written whole is named, and the export goes on without it.
    std::vector<uint8_t> data;
    const std::string problem = readListed(volume, place.drive, file, data);
    if (!problem.empty())
      errorLine("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
    // exportFile runs only when the read gave no problem, and prints its own error. Either failure
    // puts the file into notExported.
    if (problem.empty() && exportFile(dir + "/" + names[i], style, file.acornName, file.info, data))
      ++written;
    else
      notExported.push_back(file.acornName);
  }
  // Option and title are written even when files failed or the pattern chose only some. An empty
  // title writes no .title, so a later import leaves the title of its drive alone.
  const uint8_t option = volume.bootOption(place.drive);
  writeBootOption(dir, option);
  const std::string title = volume.title(place.drive);
  if (!title.empty()) {
    std::vector<uint8_t> line(title.begin(), title.end());
    line.push_back('\n');
    writeOut(dir + "/.title", line);
  }
  printLine(stdout, "Exported " + counted(written, "file") + " of " + place.text + " to '" + dir +
                        "'" + (title.empty() ? "" : ", title '" + title + "'") + ", boot option " +
                        std::to_string(option & 3) + " (" + kBootOptionNames[option & 3] + ")");
}

// Returns -1 for "no option", also when the sidecar is missing or its link leads out of root, so
// the caller needs only one test.
int Tool::bootOptionOfSidecar(const std::string& path, const std::string& root) {
  if (!isRegularFile(path)) return -1;
  const std::string at = placeInside(path, root);
  if (at.empty()) return -1;
  std::vector<uint8_t> bytes = readWhole(path, "cannot read", at);
  return inf::read(bytes.data(), bytes.size()).record.bootOption;
}

// First the folder is listed, then the names are sorted into data files, sidecars and the two
// special files, and last the sidecars are read. With a null subfolders no folder names are
// collected.
Folder Tool::readFolder(const std::string& dir, const std::string& root,
                        std::vector<std::string>* subfolders) {
  Folder folder;
  folder.path = dir;
  std::vector<std::string> names;
  std::map<std::string, std::string> placeOf;  // name -> where it is read
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = item.path().filename().string();
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is not taken for a subfolder and a
    // recursive import cannot run in circles.
    if (subfolders != nullptr && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (name[0] != '.') subfolders->push_back(name);
      continue;
    }
    // The place with its links resolved, or empty when it lies outside root. Later reads use this
    // place, while messages keep the path the user knows.
    const std::string at = placeInside(path, root);
    if (at.empty() || !isRegularFile(at)) continue;
    names.push_back(name);
    placeOf[name] = at;
  }
  // A folder that cannot be opened makes the loop run zero times and sets error, so it is tested
  // here, before the empty list is taken for an empty folder.
  if (error) fail("cannot read the folder '" + dir + "': " + error.message());
  if (subfolders != nullptr) std::sort(subfolders->begin(), subfolders->end());
  // The binary_search below needs this order. It also makes the order of import independent of the
  // host's directory order.
  std::sort(names.begin(), names.end());
  std::map<std::string, std::vector<std::string>> sidecarsOf;  // data name -> sidecar names
  std::vector<std::string> dataNames;
  std::string opt4Name, titleName;
  for (const std::string& name : names) {
    if (lowerAsciiString(name) == ".opt4") {
      opt4Name = name;
    } else if (lowerAsciiString(name) == ".title") {
      titleName = name;
    } else if (endsWithIgnoringCase(name, ".inf")) {
      // "PROG.inf" belongs to "PROG", which must match in letter case. The extension may be in
      // either case, so "PROG.inf" and "PROG.INF" can both belong to one data file.
      std::string data = name.substr(0, name.size() - 4);
      if (std::binary_search(names.begin(), names.end(), data))
        sidecarsOf[data].push_back(name);
      else
        note("'" + dir + "/" + name + "' has no data file beside it; ignored");
    } else if (name[0] != '.') {
      dataNames.push_back(name);
    }
  }

  for (const std::string& name : dataNames) {
    const std::string dataPath = dir + "/" + name;
    bool found = false;
    // Each usable sidecar gives a candidate of its own, so one data file can be imported under
    // several Acorn names.
    for (const std::string& sidecar : sidecarsOf[name]) {
      const std::string sidecarPath = dir + "/" + sidecar;
      std::vector<uint8_t> bytes = readWhole(sidecarPath, "cannot read", placeOf[sidecar]);
      inf::Reading reading = inf::read(bytes.data(), bytes.size());
      if (reading.empty) continue;
      // Set before the sidecar is judged: a bad sidecar gets its own message and is not reported
      // as missing as well. An empty sidecar counts as none.
      found = true;
      for (const std::string& text : reading.notes) note("'" + sidecarPath + "': " + text);
      if (!reading.problem.empty()) {
        note("'" + sidecarPath + "': " + reading.problem + "; '" + name + "' skipped");
        continue;
      }
      const std::string& acornName = reading.record.acornName;
      if (std::string problem = acornNameProblem(acornName); !problem.empty()) {
        note("'" + sidecarPath + "': the Acorn name '" + acornName + "' " + problem + "; skipped");
        continue;
      }
      // substr(2) drops the directory and its dot, leaving "!boot" of "$.!BOOT". It would throw on
      // a name of fewer than two characters, so the name is checked first.
      if (lowerAsciiString(acornName.substr(2)) == "!boot" && reading.record.bootOption >= 0)
        folder.bootOption = reading.record.bootOption;
      // The data is left empty here; readData fills it from the resolved place.
      folder.candidates.push_back({dataPath, placeOf[name], sidecarPath, reading.record, {}});
    }
    if (!found) note("'" + dataPath + "' has no sidecar; skipped");
  }

  // The folder's own sidecar, beside it.
  std::filesystem::path self = std::filesystem::path(dir).lexically_normal();
  // A path with a slash at its end has an empty last part: "games/disc/" must become "games/disc"
  // before ".inf" is added to it.
  if (self.filename().empty()) self = self.parent_path();
  if (!self.filename().empty() && self.filename() != "." && self.filename() != "..") {
    // This sidecar lies beside the folder and so outside root; its links are held to the parent
    // folder instead.
    const std::string parent = host::resolvedPath(
        realSystemCalls(), self.has_parent_path() ? self.parent_path().string() : ".");
    for (const char* suffix : {".inf", ".INF"}) {
      int option = bootOptionOfSidecar(self.string() + suffix, parent);
      // Later sources override earlier ones: first the sidecar of a !BOOT file, then the folder's
      // own sidecar, and .opt4 last.
      if (option >= 0) folder.bootOption = option;
    }
  }
  if (!opt4Name.empty()) {
    std::vector<uint8_t> bytes = readWhole(dir + "/" + opt4Name, "cannot read", placeOf[opt4Name]);
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    // Only the first character after the blanks counts, and what follows is not looked at: " 3"
    // with a newline gives 3.
    if (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '3') {
      int option = bytes[at] - '0';
      if (folder.bootOption >= 0 && folder.bootOption != option)
        note("'" + dir + "/" + opt4Name + "' gives boot option " + std::to_string(option) +
             " and a sidecar " + std::to_string(folder.bootOption) + "; " + opt4Name + " wins");
      folder.bootOption = option;
    } else {
      note("'" + dir + "/" + opt4Name + "' holds no boot option 0 to 3; ignored");
    }
  }
  // The drive's title, the first line of .title.
  if (!titleName.empty()) {
    std::vector<uint8_t> bytes =
        readWhole(dir + "/" + titleName, "cannot read", placeOf[titleName]);
    const auto end = std::find_if(bytes.begin(), bytes.end(),
                                  [](uint8_t byte) { return byte == '\n' || byte == '\r'; });
    // Without a line end the whole file is the title. hasTitle is set even for an empty line, so
    // an empty .title clears the title of the drive.
    folder.title.assign(bytes.begin(), end);
    folder.hasTitle = true;
  }
  return folder;
}

// A folder comes before its subfolders, and these in sorted order. root stays the top folder all
// the way down, so a link may lead to another branch of the same tree.
void Tool::addSubfolders(const std::string& dir, const std::string& root,
                         std::vector<Folder>& folders) {
  std::vector<std::string> subfolders;
  folders.push_back(readFolder(dir, root, &subfolders));
  for (const std::string& name : subfolders) addSubfolders(dir + "/" + name, root, folders);
}

std::vector<Folder> Tool::foldersOf(const std::string& dir) {
  // As the server serves a link of a drive directory, a link in the folder is taken only when
  // it leads to a file inside it, so that an archive's links cannot bring the operator's other
  // files into a served volume.
  const std::string root = host::resolvedPath(realSystemCalls(), dir);
  if (root.empty() || !isDirectory(root))
    fail("cannot read the folder '" + dir + "': " + std::strerror(root.empty() ? errno : ENOTDIR));
  std::vector<Folder> folders;
  if (args_.has("--recursive")) {
    addSubfolders(dir, root, folders);
    return folders;
  }
  std::vector<std::string> subfolders;
  folders.push_back(readFolder(dir, root, &subfolders));
  // Files with sidecars in the folder itself take precedence; subfolders named like drives are
  // then left alone.
  if (!folders[0].candidates.empty()) return folders;
  std::vector<Folder> drives;
  for (const std::string& name : subfolders) {
    // 8 and 9 are taken too, although a drive above 7 is refused later: importDirectory then names
    // their files as refused, where skipping the folder here would pass over them in silence.
    if (name.size() != 1 || name[0] < '0' || name[0] > '9') continue;
    drives.push_back(readFolder(dir + "/" + name, root, nullptr));
    drives.back().drive = name[0] - '0';
  }
  // Without drive folders the folder itself is returned, with no candidates, and importDirectory
  // ends with its message that there is nothing to import.
  return drives.empty() ? folders : drives;
}

// Returns false when some file could not be read. That candidate is dropped and the others stay,
// so the import can go on and still end as failed.
bool Tool::readData(std::vector<Folder>& folders) {
  bool whole = true;
  for (Folder& folder : folders) {
    std::vector<Candidate> read;
    for (Candidate& c : folder.candidates) {
      try {
        c.data = readWhole(c.dataPath, "cannot read", c.dataAt);
      } catch (const Stop& stop) {
        errorLine(stop.text);
        whole = false;
        continue;
      }
      // A wrong length or CRC is only noted; the data file is imported as it is.
      if (c.record.hasLength && c.record.length != c.data.size())
        note("'" + c.sidecarPath + "' gives the length " + std::to_string(c.record.length) +
             " and '" + c.dataPath + "' holds " + std::to_string(c.data.size()) +
             " bytes; the data file's length is taken");
      if (c.record.hasCrc && c.record.crc != inf::crc16(c.data.data(), c.data.size()))
        note("'" + c.sidecarPath + "' gives a CRC that the data of '" + c.dataPath +
             "' does not have");
      read.push_back(std::move(c));
    }
    // The vector is replaced here, so pointers to candidates may be taken only after this method
    // has run.
    folder.candidates = std::move(read);
  }
  return whole;
}

// An empty result means enough room, or that the host could not tell; then the write itself has to
// find out.
std::string Tool::hostSpaceProblem(const std::string& dir, uint64_t bytes, uint64_t files) {
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0 || fs.f_frsize == 0) return {};
  const uint64_t block = fs.f_frsize;
  // The bytes are rounded up to whole blocks and two more are added per file, as each file can
  // leave its last block partly unused. 10000 bytes in 3 files with blocks of 4096 need 3 + 6 = 9
  // blocks.
  const uint64_t needed = (bytes + block - 1) / block + 2 * files;
  const uint64_t free = static_cast<uint64_t>(fs.f_bavail);
  if (needed <= free) return {};
  return "the host's disc has " + std::to_string(free * block) + " bytes free and the files need " +
         std::to_string(needed * block);
}

void Tool::importDirectory(const std::string& dir, const Place& place) {
  std::vector<Folder> folders = foldersOf(dir);
  // foldersOf returns either drive folders alone or none of them, so the first one speaks for all.
  const bool driveFolders = !folders.empty() && folders[0].drive >= 0;
  if (driveFolders && place.driveGiven)
    fail("'" + dir + "' holds drive folders, each imported into its own drive; give " +
         place.volume + " without a drive");
  bool failed = !readData(folders);
  size_t taken = 0;
  // Counted before clashes and refusals, to serve as the total in the message "of so many cannot
  // be taken".
  for (const Folder& folder : folders) taken += folder.candidates.size();
  if (taken == 0)
    fail("'" + dir + "' holds no file with a .inf sidecar to import" +
         (args_.has("--recursive") ? "" : ", nor drive folders 0 to 9 holding such files"));

  std::shared_ptr<volumes::Volume> volume = open(place, true);
  // A volume that can take drives is given those the drive folders need.
  const volumes::VolumeCapabilities can = volume->capabilities();
  // The volume is opened again after the directories are made, so that the checks below work on a
  // volume with the new drives.
  if (driveFolders && !can.fixedDrives) {
    makeDriveDirectories(folders, place);
    volume = open(place);
  }

  // Two sidecars that give one name on one drive, as the server compares names, import
  // neither.
  std::map<std::pair<int, std::string>, std::vector<Candidate*>> byName;
  for (Folder& folder : folders) {
    const int drive = folder.drive >= 0 ? folder.drive : place.drive;
    // The key is the drive and the name in lower case: "$.Prog" and "$.PROG" clash on one drive
    // but not on two. The pointers lead into the folders, which are not changed from here on.
    for (Candidate& c : folder.candidates)
      byName[{drive, lowerAsciiString(c.record.acornName)}].push_back(&c);
  }
  std::set<const Candidate*> clashing;
  for (const auto& [key, candidates] : byName) {
    if (candidates.size() < 2) continue;
    std::string files;
    for (const Candidate* c : candidates) {
      clashing.insert(c);
      files += (files.empty() ? "'" : " and '") + c->sidecarPath + "'";
    }
    errorLine(files + " give one Acorn name '" + candidates[0]->record.acornName +
              "'; none of them is imported");
    // A clash makes the command end as failed, but does not keep the other files from being
    // imported.
    failed = true;
  }

  // Every file is checked before the first is written, and when one cannot be taken nothing
  // is: what the drive cannot hold, a name it cannot keep, a locked file in the way. Into an
  // image the files are stored in the image in memory, which is written only when every one
  // of them fitted; into a directory volume the room on the host is counted first.
  std::vector<std::string> problems;
  // Holds the refused candidates by address, so that the writing loop below can pass over them;
  // problems holds the texts for the user.
  std::set<const Candidate*> refused;
  auto refuse = [&](const Candidate& c, const std::string& target, const std::string& why) {
    refused.insert(&c);
    problems.push_back("'" + c.dataPath + "' as '" + c.record.acornName + "' on " + target + ": " +
                       why);
  };
  uint64_t bytes = 0;
  uint64_t files = 0;
  for (Folder& folder : folders) {
    const int drive = folder.drive >= 0 ? folder.drive : place.drive;
    const std::string target =
        folder.drive >= 0 ? place.volume + ":" + std::to_string(drive) : place.text;
    for (Candidate& c : folder.candidates) {
      if (clashing.contains(&c)) continue;
      // On a volume that can be given drives, a missing drive from 0 to 7 passes, and only one
      // above 7 is refused.
      if (!hasDrive(*volume, drive) && (can.fixedDrives || drive > 7)) {
        refuse(c, target, "the volume has no drive " + std::to_string(drive));
        continue;
      }
      if (std::string problem = nameProblem(*volume, drive, c.record.acornName); !problem.empty()) {
        refuse(c, target, problem);
        continue;
      }
      if (DirEntry old;
          find(*volume, drive, c.record.acornName, old) && isLocked(old.info) && !forced()) {
        refuse(c, target, "'" + old.acornName + "' is locked; give --force to replace it");
        continue;
      }
      // Only files that passed every check are counted, as only these will need room on the host.
      bytes += c.data.size();
      ++files;
    }
  }
  // Called twice. A volume limited by host space calls it before the first write; for an image it
  // waits until every write has been tried in memory. In both cases it throws before save.
  auto failIfRefused = [&] {
    if (problems.empty()) return;
    for (const std::string& problem : problems) errorLine("does not fit: " + problem);
    fail("nothing imported into " + place.text + ": " + counted(problems.size(), "file") + " of " +
         std::to_string(taken) + " cannot be taken");
  };
  // Where the room is sectors, the changes are all made first (in the batch, in memory), and
  // then they show what else does not fit; where it is the host's, it is counted first and the
  // files wait for a clean check.
  if (!can.sectorLimited) failIfRefused();
  if (!can.sectorLimited)
    if (std::string problem = hostSpaceProblem(parentOf(place.volume), bytes, files);
        !problem.empty())
      fail("nothing imported into " + place.text + ": " + problem);

  DeferredSync deferred(*volume);
  // The files reach the volume together at the save, or none of them does.
  if (HostResult begun = volume->beginBatch(); !begun)
    fail("cannot read " + place.volume + " again before changing it: " + begun.reason());
  int imported = 0;
  std::vector<std::string> notImported;
  std::vector<std::string> tookLines;
  for (Folder& folder : folders) {
    const int drive = folder.drive >= 0 ? folder.drive : place.drive;
    const std::string target =
        folder.drive >= 0 ? place.volume + ":" + std::to_string(drive) : place.text;
    int took = 0;
    for (const Candidate& c : folder.candidates) {
      // Refused files are met here only for an image, since the other volumes have stopped above
      // if there was one. The rest are still tried, so that the user sees every file that does not
      // fit at once.
      if (clashing.contains(&c) || refused.contains(&c)) continue;
      // The length stays 0 here; the data is passed beside the record and has its own size.
      FileInfo info{c.record.load, c.record.exec, 0, c.record.locked ? kLockBit : 0};
      DirEntry old;
      const bool replacing = find(*volume, drive, c.record.acornName, old);
      if (replacing && isLocked(old.info) && !forced()) continue;
      if (std::string problem = write(*volume, drive, c.record.acornName, c.data, info);
          !problem.empty()) {
        // In an image one failed write refuses the whole import. In a directory volume only this
        // file is lost: it is reported now and named again at the end.
        if (can.sectorLimited) {
          refuse(c, target, problem);
        } else {
          errorLine("cannot store '" + c.dataPath + "' as '" + c.record.acornName + "' on " +
                    target + ": " + problem);
          notImported.push_back(c.record.acornName);
        }
        continue;
      }
      ++imported;
      ++took;
      if (replacing)
        note("'" + old.acornName + "' on " + target + " replaced by '" + c.dataPath + "'");
    }
    // Set only when a source gave an option, the drive exists and the value differs, so an option
    // that is already right causes no change.
    if (folder.bootOption >= 0 && hasDrive(*volume, drive) &&
        folder.bootOption != volume->bootOption(drive))
      if (std::string problem =
              setBootOption(*volume, drive, static_cast<uint8_t>(folder.bootOption));
          !problem.empty()) {
        errorLine("cannot set the boot option of " + target + ": " + problem);
        notImported.push_back("the boot option");
      }
    if (folder.hasTitle && hasDrive(*volume, drive) && folder.title != volume->title(drive))
      if (std::string problem = setTitle(*volume, drive, folder.title); !problem.empty()) {
        errorLine("cannot set the title of " + target + " to '" + folder.title + "': " + problem);
        notImported.push_back("the title");
      }
    // The lines are kept until the save has succeeded; a failed save must not follow a claim that
    // files were taken.
    if ((args_.has("--recursive") || driveFolders) && took > 0)
      tookLines.push_back("Took " + counted(took, "file") + " of '" + folder.path + "'" +
                          (driveFolders ? " into drive " + std::to_string(drive) : ""));
  }
  failIfRefused();
  // One save covers the files, options and titles of all folders together.
  save(*volume, place);
  for (const std::string& line : tookLines) printLine(stdout, line);
  printLine(stdout, "Imported " + counted(imported, "file") + " into " + place.text);
  if (!notImported.empty()) {
    errorLine("not imported: " + joined(notImported));
    failed = true;
  }
  // failed_ is only ever set here, never cleared, so an earlier failure is not lost.
  if (failed) failed_ = true;
}

// Makes the directories of missing drives, but only for folders that have something to import.
// Drives 8 and 9 are passed over here, and the checks of importDirectory then refuse their files.
void Tool::makeDriveDirectories(const std::vector<Folder>& folders, const Place& place) {
  // Goes through volumeDirectoryOf so that the path has the spelling found on the host, which may
  // differ in letter case from the one typed.
  const std::string dir = volumePath(volumeDirectoryOf(place.volume));
  for (const Folder& folder : folders) {
    if (folder.drive < 0 || folder.drive > 7 || folder.candidates.empty()) continue;
    const std::string driveDir = dir + "/" + std::to_string(folder.drive);
    if (isDirectory(driveDir)) continue;
    if (HostResult made = files_->makeDirectory(driveDir); !made)
      fail("cannot make drive " + std::to_string(folder.drive) + " of " + place.volume + " at '" +
           driveDir + "': " + made.reason());
  }
}

}  // namespace oxbel::volume
