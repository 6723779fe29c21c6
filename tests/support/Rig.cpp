/*
 * Builds a server over a temporary directory and plays its client in the same thread. A request's
 * frames are put on the in-memory link, the server handles that one request, and the replies stay
 * in the stream until exchange or rawExchange drains them. The server is constructed when first
 * needed, and started_ marks it as used, so a later start() gets a new one over the same files.
 * serve constructs nothing, so a server must exist before it is called.
 */
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace oxbel::test {

namespace fs = std::filesystem;

Rig::Rig() {
  settings.volumesPath = volumesDir();
  settings.quickyPath = dir_.path() + "/quicky";
  settings.defaultVolumeName = "OxBoot";
  settings.linkDevice = "memory";
  makeVolume("OxBoot");
  fs::create_directories(settings.quickyPath + "/_/0");
  fs::create_directories(settings.quickyPath + "/_/2");
}

Rig::~Rig() = default;

std::string Rig::drive(const std::string& volume, int number) const {
  std::string base = volume == "_" ? settings.quickyPath : settings.volumesPath;
  return base + "/" + volume + "/" + std::to_string(number);
}

void Rig::makeVolume(const std::string& name, const std::string& drives) {
  // Each character becomes a directory of its own: "02" makes name/0 and name/2.
  for (char d : drives) fs::create_directories(settings.volumesPath + "/" + name + "/" + d);
}

Server& Rig::construct(Console& console) {
  server_ = std::make_unique<Server>(settings, link_, console);
  started_ = false;
  // Faults asked for earlier carry over to a new server, which has to be wrapped again.
  if (faults_) {
    Faults* faults = faults_.get();
    server_->wrapVolumes([faults](std::shared_ptr<volumes::Volume> volume) {
      return std::make_shared<FaultVolume>(std::move(volume), *faults);
    });
  }
  return *server_;
}

Faults& Rig::faults() {
  if (!faults_) {
    faults_ = std::make_unique<Faults>();
    // construct does the wrapping itself because faults_ is already set. A server constructed but
    // not yet started is wrapped in place instead, which keeps whatever the test has set up on it.
    if (!server_ || started_) {
      construct();
    } else {
      Faults* faults = faults_.get();
      server_->wrapVolumes([faults](std::shared_ptr<volumes::Volume> volume) {
        return std::make_shared<FaultVolume>(std::move(volume), *faults);
      });
    }
  }
  return *faults_;
}

Server& Rig::server() {
  if (!server_) construct();
  return *server_;
}

bool Rig::start() {
  if (!server_ || started_) construct();
  started_ = true;
  return server_->start();
}

bool Rig::start(Link& link) {
  server_ = std::make_unique<Server>(settings, link);
  started_ = true;
  return server_->start();
}

void Rig::startSession() {
  ASSERT_TRUE(start());
  std::vector<Reply> replies = exchange(req::openSession());
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].isByte());
}

bool Rig::openSession() {
  if (!start()) return false;
  serve(req::openSession());
  // The first check avoids reading when no reply came; the last makes a second reply count as
  // failure.
  return transport_.available() && client_.readReply().isByte() && !transport_.available();
}

void Rig::serve(const std::vector<Bytes>& frames) {
  // Client and server share one thread, so the whole request must be queued before the server
  // runs.
  for (const Bytes& frame : frames) client_.sendFrame(frame);
  server_->serveRequest();
}

uint8_t Rig::open(uint8_t a, const std::string& spec) {
  std::vector<Reply> replies = exchange(req::osfindOpen(a, spec));
  bool opened = replies.size() == 1 && replies[0].isByte();
  EXPECT_TRUE(opened) << spec << ": " << describe(replies);
  return opened ? replies[0].byte() : 0;
}

Bytes Rig::rawExchange(const std::vector<Bytes>& frames) {
  serve(frames);
  Bytes raw(stream_.clientAvailable());
  stream_.clientRead(raw.data(), raw.size());
  return raw;
}

std::vector<Reply> Rig::exchange(const std::vector<Bytes>& frames) {
  serve(frames);
  std::vector<Reply> replies;
  while (transport_.available()) replies.push_back(client_.readReply());
  return replies;
}

}  // namespace oxbel::test
