// The server's disc image unpacker: the image becomes the volume of that name (the quicky volume
// for an empty name) through the volumes' layout, told on the server's console.
#include "server/Server.h"
#include "volumes/Layout.h"

namespace oxbel {

bool Server::unpackDiscImage(const std::string& image, const std::string& volumeName) {
  const std::string target = volumeName.empty() ? kQuickyVolumeName : volumeName;
  class Told : public volumes::VolumeEvents {
   public:
    explicit Told(Server& server) : server_(server) {}
    void problem(const std::string& text) override { server_.reportProblem(1, text); }
    void message(const std::string& text) override { server_.showMessage(0, text); }

   private:
    Server& server_;
  } told(*this);
  const std::string volumeDir = volumePath(target);
  const bool unpacked =
      volumes::unpackImage(hostFiles(), image, target, volumeDir, settings_.unpackScheme, told);
  // Unpacking into the volume being served replaces what its state was read from.
  if (session_.volume && volumeDir == session_.volume->path()) selectVolume(session_.volumeName);
  return unpacked;
}

}  // namespace oxbel
