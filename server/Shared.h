// What the servers of several links share. Each link is served by its own Server, which holds
// that machine's session; the volumes on the host are common to all of them, and so is what is
// kept here. Every member guards itself, so that servers on different threads may use it at
// once. State of the volumes that more servers must see alike belongs here too.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/HostTypes.h"
#include "host/FileHolds.h"
#include "volumes/ImageVolume.h"
#include "volumes/OpenFiles.h"

namespace oxbel {

class RequestLog;

struct SharedVolumes {
  OpenFiles openFiles;
  // What the host files of every server share: the holds and the temporaries' lock; its users
  // are the servers, counted by shareWith.
  host::SharedFiles files;
  // Image volumes: their changes are made one at a time, each to the image the last one left.
  volumes::SharedImages images;
  // Where each served request is logged; null when requests are not logged.
  RequestLog* requestLog = nullptr;
};

}  // namespace oxbel
