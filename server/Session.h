// What one machine's session is: the link it came by, the client it runs, where it works (its
// drive and directory, its library), the volume in use and the files it has open. A Server holds
// one for its link; the requests change it and everything else only reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/Channel.h"
#include "volumes/Volume.h"

namespace oxbel {

struct Session {
  // The link as the console and the request log name it.
  std::string linkName;
  // Set by the request that opens a session; until then every other request is refused.
  bool started = false;
  int32_t clientVersion = 0;  // times 100: 240 is 2.40
  int32_t currentDrive = 0;
  std::string currentDirectory;
  int32_t libraryDrive = 0;
  std::string libraryDirectory;
  // The mounted volume and its name; a channel keeps the volume it was opened on.
  std::shared_ptr<volumes::Volume> volume;
  std::string volumeName;
  // The handles of the channels: firstChannel to lastChannel index channels.
  int32_t firstChannel = 160;
  int32_t lastChannel = 175;
  Channel channels[256];
};

}  // namespace oxbel
