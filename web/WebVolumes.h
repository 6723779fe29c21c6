// The volumes as the web console works on them. Everything it changes, and every file it reads
// whole, goes through a server of the console's own as the request a BBC would send (OSFILE
// save, load and delete, *RENAME, *ACCESS, *OPT 4), on a link of its own named after the
// browser ("web 127.0.0.1:53422"): the same checks of names, the same holds, the same register
// of open files as every link, and the same lines in the request log. Catalogues and searches
// read the listings as *CAT and *INFO do, without a request. One operation at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "server/RequestRecord.h"
#include "volumes/Volumes.h"
#include "web/LinkBoard.h"
#include "web/RequestLink.h"

namespace oxbel {
class Server;
}

namespace oxbel::web {

// Why an operation was refused: the HTTP status it answers with and the text, which for an
// error of the server's is the BBC's own ("Open", "Locked", "Not found").
struct Refusal {
  int status = 0;
  int error = 0;  // the error number the server answered with; 0 for none
  std::string text;
};

struct CatalogueEntry {
  std::string name;  // 'D.NAME'
  FileInfo info;
};

struct DriveCatalogue {
  std::string volume;
  int drive = 0;
  int bootOption = 0;
  std::string title;
  int cycle = 0;
  uint64_t freeBytes = 0;  // the room left for a new file
  std::vector<CatalogueEntry> files;
};

struct VolumeSummary {
  std::string name;
  std::string kind;         // "directory", "ssd" or "dsd"
  std::vector<int> drives;  // the drives the volume holds of its own
  std::vector<size_t> files;
  std::vector<uint64_t> freeBytes;  // of each drive, as a catalogue gives it
  bool quicky = false;              // the quicky volume
};

struct FoundFile {
  std::string volume;
  int drive = 0;
  std::string name;
};

class WebVolumes {
 public:
  // The longest disc image an upload may be, of either kind: the longest the image volumes and
  // the unpacker take (an .ssd may carry padding past its one side, which they leave alone).
  static constexpr uint32_t kLargestImage = volumes::ImageVolume::kMaxImageSize;

  // server answers the requests queued on link, and is shared with the links' servers.
  WebVolumes(std::unique_ptr<RequestLink> link, std::unique_ptr<Server> server);
  ~WebVolumes();
  // Starts the console's server and opens its session; false when it could not start.
  bool start();
  // Shows every request the console's server serves, and every change it logs, on board, as
  // the links' requests are; board must outlive this.
  void showOn(LinkBoard& board);
  Server& server() { return *server_; }

  std::vector<VolumeSummary> volumes();
  bool catalogue(const std::string& volume, int drive, DriveCatalogue& catalogue, Refusal& why);
  // The files of every volume whose names match pattern (wildcards as the BBC's; a pattern
  // without a directory matches in every directory), as *LOCATE would find them.
  std::vector<FoundFile> search(const std::string& pattern);

  // The operations for the browser at peer ("127.0.0.1:53422"); false with why when refused.
  bool load(const std::string& peer, const std::string& volume, int drive, const std::string& name,
            FileInfo& info, std::vector<uint8_t>& data, Refusal& why);
  bool save(const std::string& peer, const std::string& volume, int drive, const std::string& name,
            const FileInfo& info, Body data, Refusal& why);
  bool remove(const std::string& peer, const std::string& volume, int drive,
              const std::string& name, Refusal& why);
  bool rename(const std::string& peer, const std::string& volume, int drive,
              const std::string& from, const std::string& to, Refusal& why);
  bool setLocked(const std::string& peer, const std::string& volume, int drive,
                 const std::string& name, bool locked, Refusal& why);
  bool setBootOption(const std::string& peer, const std::string& volume, int drive, int option,
                     Refusal& why);
  // Sets the disc title of the drive (at most 12 printable characters). No BBC request sets one:
  // the volume's own operation changes it, under the same sharing of images as the links'.
  // These three are logged as changes of the browser at peer, as requests are.
  bool setTitle(const std::string& peer, const std::string& volume, int drive,
                const std::string& title, Refusal& why);
  // A new directory volume with drives 0 and 2.
  bool makeVolume(const std::string& peer, const std::string& name, Refusal& why);
  // A disc image as a new image volume, or unpacked into a new directory volume.
  bool addImage(const std::string& peer, const std::string& name, bool doubleSided,
                const std::string& image, bool unpack, Refusal& why);
  // A DFS image of one drive of the volume (single-sided), or of drives 0 and 2 (double-sided).
  bool pack(const std::string& volume, int drive, bool doubleSided, std::vector<uint8_t>& image,
            Refusal& why);

  // The checks every name from a request passes before it reaches the server: a volume name
  // that stays one directory of the volumes directory, and an Acorn name 'D.NAME' of
  // printable characters without wildcards or a further ".", as a BBC saves them, so that
  // nothing a request names can reach outside the volumes; the server's own checks then apply
  // as to every BBC's request.
  static bool isVolumeName(const std::string& name);
  // The name of a volume the console makes: a volume name without the quote or semicolon that
  // a download's name or a shell would read as more than a name.
  static bool isNewVolumeName(const std::string& name);
  static bool isAcornName(const std::string& name);

 private:
  // False with why (400 "Bad filename") unless drive and name can name a file.
  static bool checkFileName(int drive, const std::string& name, Refusal& why);
  bool setTitleNow(const std::string& volume, int drive, const std::string& title, Refusal& why);
  bool makeVolumeNow(const std::string& name, Refusal& why);
  bool addImageNow(const std::string& name, bool doubleSided, const std::string& image, bool unpack,
                   Refusal& why);
  // Logs a change that no request of the protocol makes, as a request of the browser at peer
  // is logged: its name, what it names, and its outcome (done, or why's text).
  void logChange(const std::string& peer, const std::string& name,
                 std::initializer_list<std::string> objects, bool done, const Refusal& why);
  // Mounts volume on the console's server; false with why when there is none of that name.
  bool mount(const std::string& volume, Refusal& why);
  // mount, after refusing (400) a drive other than 0 to 7.
  bool mountDrive(const std::string& volume, int drive, Refusal& why);
  // Serves one request of the console's, for the browser at peer; its replies.
  // Serves one request of frames, and of last after them when there is one.
  std::vector<LinkReply> request(const std::string& peer, std::vector<std::vector<uint8_t>> frames,
                                 std::optional<Body> last = std::nullopt);
  // False with why when replies hold an error.
  static bool answered(const std::vector<LinkReply>& replies, Refusal& why);
  bool volumeExists(const std::string& name);

  // The console's request just served, or its change just made (record, null when it was not
  // recorded), for the board under logName, and for the log.
  void showRequest(const RequestRecord* record, const std::string& logName);

  std::unique_ptr<RequestLink> link_;
  std::unique_ptr<Server> server_;
  LinkBoard* board_ = nullptr;
  std::mutex mutex_;
  // The listing of a drive directory as the server last gave it, kept while the directory and
  // each of its files are as they were then: a drive of thousands of files is listed again
  // only when something in it changed.
  struct Stamp {
    int64_t modified = 0;  // nanoseconds
    int64_t size = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct KeptListing {
    Stamp directory;
    std::vector<DirEntry> entries;
    std::vector<Stamp> stamps;
  };
  // The listing of drive of the mounted volume, from what is kept of its host directory when
  // that is still true.
  const std::vector<DirEntry>& listDrive(int drive);
  std::map<std::string, KeptListing> kept_;  // by host directory
  std::vector<DirEntry> unkept_;             // the last listing of a drive that is not kept
};

}  // namespace oxbel::web
