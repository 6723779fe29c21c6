// Mounting volumes, through the volumes/ layer, and how the volumes reach the operator.
#include <utility>

#include "server/Server.h"

namespace oxbel {

// Refills the one member on each call, so changed settings reach the next volume opened. The
// result refers to that member, and files, images, calls and events in it are pointers to objects
// that must outlive their use.
const volumes::VolumeSettings& Server::volumeSettings() {
  volumes::VolumeSettings& settings = volumeSettings_;
  settings.volumesPath = settings_.volumesPath;
  settings.quickyPath = settings_.quickyPath;
  settings.mmbFiles = settings_.mmbFiles;
  settings.quickyName = std::string(kQuickyVolumeName);
  settings.files = &shared().files;
  settings.images = &shared().images;
  settings.calls = calls_;
  settings.events = &events_;
  settings.lowestScheme = settings_.lowestScheme;
  settings.highestScheme = settings_.highestScheme;
  settings.defaultScheme = settings_.defaultScheme;
  return settings;
}

void Server::useSystemCalls(SystemCalls& calls) {
  calls_ = &calls;
  // Dropping the cached object makes the next hostFiles() build one that uses the new calls;
  // references obtained from it earlier are then no longer valid.
  hostFiles_.reset();
}

host::HostFiles& Server::hostFiles() {
  if (!hostFiles_) {
    hostFiles_ = std::make_unique<host::HostFiles>(shared().files, settings_.volumesPath,
                                                   settings_.quickyPath);
    if (calls_ != nullptr) hostFiles_->useSystemCalls(*calls_);
  }
  hostFiles_->share(shared().files);
  return *hostFiles_;
}

void Server::setDeferredSync(bool deferred) {
  hostFiles().setDeferredSync(deferred);
  // The session may have no volume yet, whereas hostFiles() creates its object on demand.
  if (session_.volume) session_.volume->setDeferredSync(deferred);
}

std::string Server::volumePath(const std::string& name) {
  return (name == kQuickyVolumeName ? settings_.quickyPath : settings_.volumesPath) +
         kHostSeparator + name;
}

// With checkOnly the volume is opened but not mounted, so the session keeps its current one; a
// failed open leaves it alone too.
bool Server::mountVolume(const std::string& requested, bool checkOnly) {
  std::shared_ptr<volumes::Volume> opened = volumes::openVolumeNamed(requested, volumeSettings());
  if (!opened) return false;
  if (!checkOnly) mount(std::move(opened));
  return true;
}

bool Server::selectVolume(const std::string& name) { return mountVolume(name, false); }

void Server::mount(std::shared_ptr<volumes::Volume> mounted) {
  // Wrapping comes first, so that tidy() and name() below already go through the wrapper.
  if (wrapVolume_) mounted = wrapVolume_(std::move(mounted));
  session_.volume = std::move(mounted);
  session_.volume->tidy();
  session_.volumeName = session_.volume->name();
}

void Server::Events::problem(const std::string& text) { server_.reportProblem(1, text); }

void Server::Events::message(const std::string& text) { server_.showMessage(0, text); }

void Server::Events::changedElsewhere(const std::string& imagePath) {
  // Only open channels of this session whose volume has exactly this path are reported, with one
  // message for each.
  for (const Channel& channel : server_.session_.channels)
    if (channel.isOpen && channel.volume && channel.volume->path() == imagePath)
      server_.showMessage(0, "File '" + channel.name +
                                 "' is open on the changed image; it will be written back whole");
}

}  // namespace oxbel
