/*
 * Lets ImageVolume work on one disc of an MMB file as though that disc were an image file of its
 * own, and picks a disc by number or title. readMmbDisc and openMmbDisc hand ImageVolume a path
 * such as "games.mmb:5", which is no file of the host, together with an MmbDiscHost. The host
 * answers for that path by going to the MMB itself, through the MmbFile it owns, and turns the
 * phrases MmbFile returns into host error codes and messages for the operator.
 */
#include "volumes/MmbDiscs.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/AsciiCase.h"
#include "volumes/MmbFile.h"

namespace oxbel::volumes {

namespace mmb = dfs::mmb;

namespace {

// One disc of an MMB file as the host of an image volume. The image's path is the volume's
// own; the bytes are always those of the disc in the MMB file.
class MmbDiscHost : public ImageHost {
 public:
  // file_ is built from mmbPath_ and sys_, so both must stay declared before it.
  MmbDiscHost(const std::string& mmbPath, int disc, const VolumeSettings& settings)
      : mmbPath_(mmbPath),
        disc_(disc),
        sys_(settings.calls != nullptr ? settings.calls : &realSystemCalls()),
        file_(mmbPath_, *sys_),
        events_(settings.events) {}

  // The stamp is that of the whole MMB, so a write to any of its discs changes the stamp of every
  // other one too. The time is in nanoseconds: 2 s and 5 ns give 2000000005.
  bool imageStamp(const std::string& path, FileStamp& stamp) override {
    (void)path;
    struct stat st {};
    if (sys_->stat(mmbPath_.c_str(), &st) != 0) return false;
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    return true;
  }
  HostResult readImage(const std::string& path, std::vector<uint8_t>& bytes,
                       uint32_t max) override {
    (void)path;
    (void)max;
    uint8_t status = mmb::kEmpty;
    std::vector<uint8_t> read;
    // readDisc sets status before it refuses a disc that holds none, which is how ENOMEDIUM is
    // told from the EIO of a formatted disc whose bytes cannot be read. bytes is left as it was on
    // failure.
    if (std::string problem = file_.readDisc(disc_, read, &status); !problem.empty())
      return HostResult::failure(mmb::holdsDisc(status) ? EIO : ENOMEDIUM);
    bytes = std::move(read);
    // Set again by each successful read, so the reason goes once the disc is found unlocked;
    // imageReadOnly gives out this text, empty when the disc takes changes.
    readOnly_ = status == mmb::kReadOnly ? "disc " + std::to_string(disc_) +
                                               " is read-only in the MMB '" + mmbPath_ + "'"
                                         : std::string();
    return {};
  }
  HostResult writeImage(const std::string& path, const std::vector<uint8_t>& bytes) override {
    // With false, putDisc refuses a disc that has become read-only since it was read. The caller
    // gets a bare EIO, so the phrase itself goes to the operator here.
    if (std::string problem = file_.putDisc(disc_, bytes, false); !problem.empty()) {
      imageProblem("Cannot write disc " + std::to_string(disc_) + " of the MMB '" + mmbPath_ +
                   "' (" + path + "): " + problem);
      return HostResult::failure(EIO);
    }
    return {};
  }
  HostFileHold holdImage(const std::string& path) override {
    (void)path;
    HostFileHold hold;
    hold.keep(file_.holdAlone());
    return hold;
  }
  void imageProblem(const std::string& text) override {
    if (events_ != nullptr) events_->problem(text);
  }
  void imageMessage(const std::string& text) override {
    if (events_ != nullptr) events_->message(text);
  }
  void imageChangedElsewhere(const std::string& path) override {
    if (events_ != nullptr) events_->changedElsewhere(path);
  }
  std::string imageReadOnly() const override { return readOnly_; }

 private:
  std::string mmbPath_;
  int disc_;
  SystemCalls* sys_;
  MmbFile file_;
  VolumeEvents* events_;
  std::string readOnly_;
};

// A title as its entry holds it, without the spaces that pad it.
std::string trimmedTitle(const std::string& title) {
  // "GAMES  " has its last other character at 4 and gives 5 characters; a title of spaces alone
  // gives an empty string.
  const size_t end = title.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : title.substr(0, end + 1);
}

}  // namespace

int mmbDiscNamed(const mmb::Header& header, const std::string& typed, std::string& problem) {
  const int discs = static_cast<int>(header.slots.size());
  // Three digits at most keep stoi within range, and "007" is disc 7. "1000" is looked up as a
  // title, while "600" in an MMB of 511 discs is refused as a number without trying the titles.
  if (!typed.empty() && typed.size() <= 3 &&
      typed.find_first_not_of("0123456789") == std::string::npos) {
    const int disc = std::stoi(typed);
    if (disc < discs) return disc;
    problem = "holds discs 0 to " + std::to_string(discs - 1) + ", and no disc " + typed;
    return -1;
  }
  std::vector<int> found;
  for (const mmb::Slot& slot : header.slots)
    if (mmb::holdsDisc(slot.status) &&
        equalIgnoringCase(trimmedTitle(slot.title), trimmedTitle(typed)))
      found.push_back(slot.number);
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    problem = "holds no formatted disc titled '" + typed + "'";
    return -1;
  }
  std::string numbers;
  for (int disc : found) numbers += (numbers.empty() ? "" : ", ") + std::to_string(disc);
  problem = "holds " + std::to_string(found.size()) + " discs titled '" + typed + "' (" + numbers +
            "); give the number of one";
  return -1;
}

std::shared_ptr<Volume> readMmbDisc(const std::string& mmbPath, int disc, const std::string& name,
                                    const VolumeSettings& settings, HostResult& failed) {
  VolumeSettings quiet = settings;
  // The host built below drops its messages when events is null; settings itself is the caller's
  // and stays unchanged.
  quiet.events = nullptr;
  const std::string path = mmbPath + ":" + std::to_string(disc);
  return ImageVolume::read(path, name, false, settings.images->of(path),
                           std::make_shared<MmbDiscHost>(mmbPath, disc, quiet), failed);
}

std::shared_ptr<Volume> openMmbDisc(const std::string& mmbPath, int disc, const std::string& name,
                                    const VolumeSettings& settings) {
  const std::string path = mmbPath + ":" + std::to_string(disc);
  std::shared_ptr<ImageVolume> image =
      ImageVolume::mount(path, name, false, settings.images->of(path),
                         std::make_shared<MmbDiscHost>(mmbPath, disc, settings));
  if (image) image->reportDamage();
  return image;
}

}  // namespace oxbel::volumes
