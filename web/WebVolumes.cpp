#include "web/WebVolumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/AsciiCase.h"
#include "common/Protocol.h"
#include "common/Wildcard.h"
#include "dfs/DfsImage.h"
#include "server/Server.h"
#include "volumes/ImageVolume.h"
#include "volumes/Layout.h"
#include "web/DriveSpace.h"

namespace oxbel::web {
namespace {

using Frame = std::vector<uint8_t>;
using Frames = std::vector<Frame>;

// The bytes go out without a terminator, and an empty text gives an empty frame.
Frame bytesOf(const std::string& text) { return Frame(text.begin(), text.end()); }

// Each word goes out low byte first: 0x1900 becomes 00 19 00 00.
Frame wordsOf(std::initializer_list<uint32_t> words) {
  Frame frame;
  for (uint32_t word : words)
    for (int shift = 0; shift < 32; shift += 8)
      frame.push_back(static_cast<uint8_t>(word >> shift));
  return frame;
}

// The index counts words, not bytes, and bytes past the end read as zero. With 6 bytes of data,
// word 1 is made of bytes 4 and 5 and its upper half is 0, so load can take words from a short
// block without checking its size.
uint32_t wordAt(const std::vector<uint8_t>& data, size_t i) {
  uint32_t word = 0;
  for (size_t b = 0; b < 4 && 4 * i + b < data.size(); ++b)
    word |= static_cast<uint32_t>(data[4 * i + b]) << (8 * b);
  return word;
}

// The file specification of an Acorn name on a drive, as the BBC's ROM sends it.
std::string specOf(int drive, const std::string& name) {
  // Drive 2 and "$.PROG" give ":2.$.PROG". The name brings its own directory letter, which
  // isAcornName has checked.
  return ":" + std::to_string(drive) + "." + name;
}

// The HTTP status that answers an error of the server's. Each is a refusal of the request, the
// client's to mend or to take: what the files or the disc are now (Open, Locked, Exists, Cat
// full, Disc full, and Disc error of an image served read-only) is 409, a name the server
// cannot take 400, a file that is not there 404. A fault of the console's own is 500.
int statusOf(int error) {
  switch (error) {
    case 214:  // Not found, Can't open input file
      return 404;
    case 204:  // Bad filename
    case 253:  // Bad command
    case 254:  // Bad command
      return 400;
    default:
      return 409;
  }
}

// The middle field, the server's error number, stays 0: the console refused this itself, without
// an error reply from the server.
Refusal refusal(int status, const std::string& text) { return Refusal{status, 0, text}; }

// A change to a file in the same tick of the file system's clock as a stamp taken of it leaves
// the stamp as it was: a stamp this recent cannot vouch for what it stamped.
constexpr int64_t kRecent = 2'000'000'000;

// The seconds are widened before the multiplication, so the product is made in 64 bits even where
// time_t is narrower.
int64_t nanosecondsOf(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Wall-clock time, because it is compared with the modification times of files; a monotonic clock
// has another origin.
int64_t nowNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanosecondsOf(now);
}

// The cast keeps bytes above 127 from comparing as negative where char is signed. The slashes
// would let a name reach outside the directory of volumes, and * and # are wildcards, which could
// select a volume of another name.
bool isVolumeCharacter(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte > 32 && byte < 127 && c != '/' && c != '*' && c != '#' && c != '\\';
}

}  // namespace

// Refusing a leading dot keeps out "." and "..", and also the ".upload-" names under which
// addImageNow parks an image.
bool WebVolumes::isVolumeName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), isVolumeCharacter);
}

bool WebVolumes::isNewVolumeName(const std::string& name) {
  return isVolumeName(name) && name.find_first_of("\";") == std::string::npos;
}

bool WebVolumes::isAcornName(const std::string& name) {
  if (name.size() < 3 || name.size() > 64 || name[1] != '.') return false;
  // Any character a BBC may save under, as the server takes it: printable, for a control byte
  // or one above 126 would end the name on the link, and no wildcard, for one name is one file.
  auto printable = [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte > 32 && byte < 127 && c != '*' && c != '#';
  };
  if (!printable(name[0]) || name[0] == '.') return false;
  for (char c : name.substr(2))
    if (!printable(c) || c == '.') return false;
  return true;
}

// Takes ownership of both and starts nothing. The server must be the one that serves this link,
// since request queues frames on the link, runs the server, and then looks for the replies on the
// link.
WebVolumes::WebVolumes(std::unique_ptr<RequestLink> link, std::unique_ptr<Server> server)
    : link_(std::move(link)), server_(std::move(server)) {}

WebVolumes::~WebVolumes() = default;

bool WebVolumes::setTitle(const std::string& peer, const std::string& volume, int drive,
                          const std::string& title, Refusal& why) {
  // The lock covers the change and its log record together, as both use the state of the one
  // server. A refused change is logged too.
  std::lock_guard lock(mutex_);
  const bool done = setTitleNow(volume, drive, title, why);
  logChange(peer, "title", {volume + ":" + std::to_string(drive), title}, done, why);
  return done;
}

bool WebVolumes::makeVolume(const std::string& peer, const std::string& name, Refusal& why) {
  std::lock_guard lock(mutex_);
  const bool done = makeVolumeNow(name, why);
  logChange(peer, "new volume", {name}, done, why);
  return done;
}

bool WebVolumes::addImage(const std::string& peer, const std::string& name, bool doubleSided,
                          const std::string& image, bool unpack, Refusal& why) {
  std::lock_guard lock(mutex_);
  const bool done = addImageNow(name, doubleSided, image, unpack, why);
  // The record shows the image with its extension even when it is unpacked into a directory:
  // GAMES, double sided, is noted as "GAMES.dsd".
  logChange(peer, unpack ? "unpack image" : "new image", {name + (doubleSided ? ".dsd" : ".ssd")},
            done, why);
  return done;
}

void WebVolumes::logChange(const std::string& peer, const std::string& name,
                           std::initializer_list<std::string> objects, bool done,
                           const Refusal& why) {
  Server& s = *server_;
  if (s.shared().requestLog == nullptr && board_ == nullptr) return;
  const std::string logName = "web " + peer;
  RequestRecord record;
  record.begin(RequestRecord::now());
  record.header.bytesIn = 0;
  record.header.bytesOut = 0;
  record.nameByText(name);
  for (const std::string& object : objects) record.noteObject(object);
  if (done) {
    record.noteReply(RequestRecord::kEmpty);
  } else {
    record.noteReply(RequestRecord::kError, static_cast<uint8_t>(why.error));
    record.noteErrorText(why.text);
  }
  s.logRequest(record, logName);
  showRequest(&record, logName);
}

void WebVolumes::showOn(LinkBoard& board) {
  std::lock_guard lock(mutex_);
  board_ = &board;
}

void WebVolumes::showRequest(const RequestRecord* record, const std::string& logName) {
  if (board_ != nullptr && record != nullptr) board_->publishServed(logName, *record);
  // The console's link is idle again at once: its line goes to the log's writer now.
  server_->postRequestLog();
}

bool WebVolumes::setTitleNow(const std::string& volume, int drive, const std::string& title,
                             Refusal& why) {
  if (drive < 0 || drive > 7 || !volumes::isDiscTitle(title)) {
    why = refusal(400, "a title is at most 12 printable characters, on drives 0 to 7");
    return false;
  }
  if (!mount(volume, why)) return false;
  volumes::Volume& mounted = *server_->session().volume;
  if (!mounted.writable()) {
    why = refusal(409, "the volume cannot be changed");
    return false;
  }
  HostResult set = mounted.setTitle(drive, title);
  // One change of the console's, as one request is: the next one moves an image's cycle on.
  mounted.endRequest();
  if (!set) {
    why = refusal(500, "cannot set the title: " + set.reason());
    return false;
  }
  return true;
}

bool WebVolumes::start() {
  std::lock_guard lock(mutex_);
  if (!server_->start()) return false;
  // The console's session, as a BBC's ROM opens one after a hard reset; not a request of the
  // log's, as no browser asked for it.
  server_->openSession(240);
  link_->takeReplies();
  return server_->session().started;
}

bool WebVolumes::mount(const std::string& volume, Refusal& why) {
  if (!isVolumeName(volume)) {
    why = refusal(400, "not a volume name");
    return false;
  }
  // The server mounts the first volume that matches; only that very name will do here.
  if (!server_->selectVolume(volume) || !equalIgnoringCase(server_->session().volumeName, volume)) {
    why = refusal(404, "no volume '" + volume + "'");
    return false;
  }
  return true;
}

std::vector<LinkReply> WebVolumes::request(const std::string& peer, Frames frames,
                                           std::optional<Body> last) {
  link_->queue(std::move(frames), std::move(last));
  // Every request is shown on the board when there is one.
  const std::string logName = "web " + peer;
  showRequest(server_->serveRequest(board_ != nullptr, logName), logName);
  return link_->takeReplies();
}

// An error anywhere among the replies decides, even behind replies that carry data, and the first
// one is reported. Its number and text are passed on beside the status: error 195 gives status 409
// and keeps 195. No reply at all counts as a failure, and why is left alone on success.
bool WebVolumes::answered(const std::vector<LinkReply>& replies, Refusal& why) {
  for (const LinkReply& reply : replies)
    if (reply.isError()) {
      why = Refusal{statusOf(reply.errorNumber()), reply.errorNumber(), reply.errorText()};
      return false;
    }
  if (replies.empty()) {
    why = refusal(500, "the server gave no answer");
    return false;
  }
  return true;
}

bool WebVolumes::volumeExists(const std::string& name) {
  Server& s = *server_;
  if (equalIgnoringCase(name, s.volumeSettings().quickyName)) return true;
  return !volumes::volumeNames(name, s.volumeSettings()).empty();
}

const std::vector<DirEntry>& WebVolumes::listDrive(int drive) {
  volumes::Volume& mounted = *server_->session().volume;
  // Only the drives of directory volumes are kept, a few at a time; an image is listed from
  // memory.
  const std::string dir = mounted.drivePath(drive);
  if (dir.empty()) {
    unkept_ = mounted.list(drive);
    return unkept_;
  }
  auto stampOf = [](const struct stat& status) {
    return Stamp{nanosecondsOf(status.st_mtim), static_cast<int64_t>(status.st_size),
                 static_cast<uint64_t>(status.st_ino)};
  };
  struct stat status {};
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool found = fd >= 0 && fstat(fd, &status) == 0;
  auto kept = kept_.find(dir);
  if (found && kept != kept_.end() && kept->second.directory == stampOf(status)) {
    bool same = true;
    for (size_t i = 0; same && i < kept->second.entries.size(); ++i) {
      struct stat file {};
      same = fstatat(fd, kept->second.entries[i].hostName.c_str(), &file, 0) == 0 &&
             stampOf(file) == kept->second.stamps[i];
    }
    if (same) {
      close(fd);
      return kept->second.entries;
    }
  }
  // Stamps taken before the listing: a change while it is made shows as a change next time.
  KeptListing fresh;
  const int64_t now = nowNanoseconds();
  bool trusted = found && now - nanosecondsOf(status.st_mtim) > kRecent;
  fresh.directory = stampOf(status);
  fresh.entries = mounted.list(drive);
  for (const DirEntry& entry : fresh.entries) {
    struct stat file {};
    if (fd < 0 || fstatat(fd, entry.hostName.c_str(), &file, 0) != 0) trusted = false;
    if (now - nanosecondsOf(file.st_mtim) <= kRecent) trusted = false;
    fresh.stamps.push_back(stampOf(file));
  }
  if (fd >= 0) close(fd);
  if (kept_.size() >= 16) kept_.clear();
  if (!trusted) fresh.directory = Stamp{-1, -1, 0};
  return (kept_[dir] = std::move(fresh)).entries;
}

std::vector<VolumeSummary> WebVolumes::volumes() {
  std::lock_guard lock(mutex_);
  Server& s = *server_;
  std::vector<VolumeSummary> found;
  std::vector<std::string> names = volumes::volumeNames("*", s.volumeSettings());
  names.push_back(s.volumeSettings().quickyName);
  for (const std::string& name : names) {
    Refusal why;
    if (!isVolumeName(name) || !mount(name, why)) continue;
    volumes::Volume& mounted = *s.session().volume;
    VolumeSummary summary;
    summary.name = s.session().volumeName;
    summary.quicky = equalIgnoringCase(name, s.volumeSettings().quickyName);
    // The kind is the opened volume's: a directory named like an image is still a directory.
    // The drives of a volume's own: a directory's drive directories (0 and 2 at least), an
    // image's first drive of each side.
    summary.drives = mounted.drives();
    // An image is named by its format, which its sides tell.
    summary.kind = mounted.kind() != "image"    ? mounted.kind()
                   : summary.drives.size() == 2 ? "dsd"
                                                : "ssd";
    for (int drive : summary.drives) {
      const std::vector<DirEntry> files = mounted.list(drive);
      summary.files.push_back(files.size());
      summary.freeBytes.push_back(freeBytes(mounted, drive, files));
    }
    found.push_back(std::move(summary));
  }
  return found;
}

bool WebVolumes::catalogue(const std::string& volume, int drive, DriveCatalogue& catalogue,
                           Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!mountDrive(volume, drive, why)) return false;
  Server& s = *server_;
  catalogue.volume = s.session().volumeName;
  catalogue.drive = drive;
  catalogue.bootOption = s.session().volume->bootOption(drive);
  catalogue.title = s.session().volume->title(drive);
  catalogue.cycle = s.session().volume->cycle(drive);
  const std::vector<DirEntry>& entries = listDrive(drive);
  catalogue.freeBytes = freeBytes(*s.session().volume, drive, entries);
  catalogue.files.clear();
  catalogue.files.reserve(entries.size());
  for (const DirEntry& entry : entries) catalogue.files.push_back({entry.acornName, entry.info});
  return true;
}

std::vector<FoundFile> WebVolumes::search(const std::string& pattern) {
  std::vector<FoundFile> found;
  std::string wanted = pattern.find('.') == std::string::npos ? "*." + pattern : pattern;
  for (const VolumeSummary& volume : volumes()) {
    std::lock_guard lock(mutex_);
    Refusal why;
    if (!mount(volume.name, why)) continue;
    Server& s = *server_;
    for (int drive : volume.drives) {
      for (const DirEntry& entry : s.session().volume->list(drive))
        if (wildcardMatch(wanted, entry.acornName))
          found.push_back({volume.name, drive, entry.acornName});
    }
  }
  return found;
}

bool WebVolumes::mountDrive(const std::string& volume, int drive, Refusal& why) {
  if (drive < 0 || drive > 7) {
    why = refusal(400, "drives are 0 to 7");
    return false;
  }
  return mount(volume, why);
}

bool WebVolumes::checkFileName(int drive, const std::string& name, Refusal& why) {
  if (isAcornName(name) && drive >= 0 && drive <= 7) return true;
  why = refusal(400, "Bad filename");
  return false;
}

// Fills info and data only on success. The order is check, mount, request, and the replies are
// then read by position.
bool WebVolumes::load(const std::string& peer, const std::string& volume, int drive,
                      const std::string& name, FileInfo& info, std::vector<uint8_t>& data,
                      Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!checkFileName(drive, name, why)) return false;
  if (!mount(volume, why)) return false;
  std::vector<LinkReply> replies = request(
      peer,
      {{request::kOSFILE, static_cast<uint8_t>(osfile::kLoad)}, bytesOf(specOf(drive, name))});
  if (!answered(replies, why)) return false;
  // The catalogue block, the object's type, and the data of a file.
  if (replies.size() < 3 || replies[1].data.empty() || replies[1].data[0] != 1) {
    why = Refusal{404, 214, "Not found"};
    return false;
  }
  // The words lie at bytes 0, 4, 8 and 12 of the catalogue block.
  info.load = wordAt(replies[0].data, 0);
  info.exec = wordAt(replies[0].data, 1);
  info.length = wordAt(replies[0].data, 2);
  info.attributes = wordAt(replies[0].data, 3);
  data = std::move(replies[2].data);
  return true;
}

bool WebVolumes::save(const std::string& peer, const std::string& volume, int drive,
                      const std::string& name, const FileInfo& info, Body data, Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!checkFileName(drive, name, why)) return false;
  if (data.size() > kMaxFileSize) {
    why = refusal(413, "larger than the largest file the link carries");
    return false;
  }
  if (!mount(volume, why)) return false;
  const std::string spec = specOf(drive, name);
  const auto length = static_cast<uint32_t>(data.size());
  if (!answered(request(peer,
                        {{request::kOSFILE, static_cast<uint8_t>(osfile::kSave)},
                         bytesOf(spec),
                         wordsOf({info.load, info.exec, 0, length})},
                        std::move(data)),
                why))
    return false;
  if ((info.attributes & kLockBit) == 0) return true;
  return answered(request(peer, {{request::kAccess}, bytesOf(spec), bytesOf("L")}), why);
}

bool WebVolumes::remove(const std::string& peer, const std::string& volume, int drive,
                        const std::string& name, Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!checkFileName(drive, name, why)) return false;
  if (!mount(volume, why)) return false;
  std::vector<LinkReply> replies = request(
      peer,
      {{request::kOSFILE, static_cast<uint8_t>(osfile::kDelete)}, bytesOf(specOf(drive, name))});
  if (!answered(replies, why)) return false;
  // The object's type: 0 when there was nothing of that name.
  for (const LinkReply& reply : replies)
    if (reply.type == kReplyByte && !reply.data.empty() && reply.data[0] == 0) {
      // A missing file is reported inside a good answer, which answered lets through; this gives
      // the caller the same refusal as load does.
      why = Refusal{404, 214, "Not found"};
      return false;
    }
  return true;
}

bool WebVolumes::rename(const std::string& peer, const std::string& volume, int drive,
                        const std::string& from, const std::string& to, Refusal& why) {
  std::lock_guard lock(mutex_);
  // checkFileName takes one name, so both are tested here. The two specifications below get the
  // same drive, so a rename stays within it.
  if (!isAcornName(from) || !isAcornName(to) || drive < 0 || drive > 7) {
    why = refusal(400, "Bad filename");
    return false;
  }
  if (!mount(volume, why)) return false;
  return answered(
      request(peer, {{request::kRename}, bytesOf(specOf(drive, from)), bytesOf(specOf(drive, to))}),
      why);
}

bool WebVolumes::setLocked(const std::string& peer, const std::string& volume, int drive,
                           const std::string& name, bool locked, Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!checkFileName(drive, name, why)) return false;
  if (!mount(volume, why)) return false;
  // The attributes are sent as text: "L" locks the file, and an empty text takes the lock off.
  return answered(
      request(peer, {{request::kAccess}, bytesOf(specOf(drive, name)), bytesOf(locked ? "L" : "")}),
      why);
}

bool WebVolumes::setBootOption(const std::string& peer, const std::string& volume, int drive,
                               int option, Refusal& why) {
  // One lock covers both requests below, since the second acts on the current drive that the first
  // has set, and an operation in between could change it.
  std::lock_guard lock(mutex_);
  if (drive < 0 || drive > 7 || option < 0 || option > 3) {
    why = refusal(400, "a boot option is 0 to 3 on drives 0 to 7");
    return false;
  }
  if (!mount(volume, why)) return false;
  // *OPT 4 sets the option of the current drive: the console's session moves there first.
  const auto d = static_cast<uint8_t>(drive);
  // If the move is refused, the option is not sent, as it would go to whatever drive was current
  // before. Staying on this drive afterwards does not disturb the file operations, which name
  // their drive in each specification.
  if (!answered(request(peer, {{request::kRestoreSession, d, '$', d, '$'}}), why)) return false;
  return answered(request(peer, {{request::kOSFSC, static_cast<uint8_t>(osfsc::kOption), 4,
                                  static_cast<uint8_t>(option)}}),
                  why);
}

bool WebVolumes::makeVolumeNow(const std::string& name, Refusal& why) {
  if (!isNewVolumeName(name)) {
    why = refusal(400, "not a volume name");
    return false;
  }
  // A directory named as an image would be taken for one by whoever reads the volumes.
  bool doubleSided = false;
  if (!volumes::ImageVolume::volumeNameOf(name, doubleSided).empty()) {
    why = refusal(400, "a directory volume's name does not end in .ssd or .dsd");
    return false;
  }
  Server& s = *server_;
  // The server finds volumes ignoring letter case: a second spelling would never be served.
  if (volumeExists(name)) {
    why = refusal(409, "volume '" + name + "' exists");
    return false;
  }
  volumes::MadeVolume made = volumes::makeVolume(s.hostFiles(), s.volumePath(name), "02",
                                                 s.volumeSettings().defaultScheme);
  if (made) return true;
  if (made.directory) {
    why = refusal(500, "cannot make the volume: " + made.result.reason());
  } else {
    s.reportProblem(1, "Cannot write '" + made.path + "': " + made.result.reason());
    why = refusal(500, "the volume is left incomplete: " + made.result.reason());
  }
  return false;
}

bool WebVolumes::addImageNow(const std::string& name, bool doubleSided, const std::string& image,
                             bool unpack, Refusal& why) {
  if (!isNewVolumeName(name)) {
    why = refusal(400, "not a volume name");
    return false;
  }
  const uint32_t most = kLargestImage;
  if (image.size() > most || image.size() < 512) {
    why = refusal(image.size() > most ? 413 : 400,
                  std::string("a ") + (doubleSided ? ".dsd" : ".ssd") + " image holds 512 to " +
                      std::to_string(most) + " bytes");
    return false;
  }
  if (volumeExists(name)) {
    why = refusal(409, "volume '" + name + "' exists");
    return false;
  }
  Server& s = *server_;
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
  const auto length = static_cast<uint32_t>(image.size());
  if (!unpack) {
    const std::string path =
        s.volumeSettings().volumesPath + "/" + name + (doubleSided ? ".dsd" : ".ssd");
    if (HostResult written = s.hostFiles().replace(path, bytes, length); !written) {
      why = refusal(500, "cannot write the image: " + written.reason());
      return false;
    }
    return true;
  }
  // The unpacker reads a host file: the image waits under a hidden name beside the volumes.
  const std::string temporary =
      s.volumeSettings().volumesPath + "/" + ".upload-" + name + (doubleSided ? ".dsd" : ".ssd");
  if (HostResult written = s.hostFiles().replace(temporary, bytes, length); !written) {
    why = refusal(500, "cannot write the image: " + written.reason());
    return false;
  }
  const bool unpacked = s.unpackDiscImage(temporary, name);
  static_cast<void>(s.hostFiles().remove(temporary));
  if (!unpacked) {
    why = refusal(422, "the image could not be unpacked (the server's console says why)");
    return false;
  }
  return true;
}

bool WebVolumes::pack(const std::string& volume, int drive, bool doubleSided,
                      std::vector<uint8_t>& image, Refusal& why) {
  std::lock_guard lock(mutex_);
  if (!mountDrive(volume, drive, why)) return false;
  Server& s = *server_;
  volumes::PackSource source;
  source.drives = doubleSided ? std::vector<int>{0, 2} : std::vector<int>{drive};
  // The titles kept when the volume was unpacked; the volume's name where none was.
  source.fallbackTitle = s.session().volumeName;
  std::vector<std::string> notes;
  const std::string problem = volumes::packImage(*s.session().volume, source, image, notes);
  if (!problem.empty()) {
    why = refusal(422, problem);
    return false;
  }
  return true;
}

}  // namespace oxbel::web
