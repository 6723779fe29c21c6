#include "tests/support/Rig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/ByteOrder.h"

namespace oxbel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "oxbel-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("cannot make a temporary directory");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes wordsOf(const std::vector<uint32_t>& words) {
  Bytes bytes;
  for (uint32_t w : words) {
    bytes.resize(bytes.size() + 4);
    putWord(bytes.data() + bytes.size() - 4, w);
  }
  return bytes;
}

void writeFile(const std::string& path, const Bytes& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& data) { writeFile(path, bytesOf(data)); }

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void writeSidecar(const std::string& path, uint32_t load, uint32_t exec, uint32_t attributes) {
  writeFile(path + ".lea", wordsOf({load, exec, attributes}));
}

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
  for (char d : drives) fs::create_directories(settings.volumesPath + "/" + name + "/" + d);
}

bool Rig::start() {
  if (!constructed_) return start(link_);
  server_ = std::move(constructed_);
  return server_->start();
}

bool Rig::start(Link& link) {
  server_ = std::make_unique<MyServer>(settings, link);
  return server_->start();
}

void Rig::startSession() {
  ASSERT_TRUE(start());
  std::vector<Reply> replies = request({255, 240});
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].isByte());
}

Bytes Rig::rawExchange(const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames) client_.sendFrame(frame);
  server_->serveRequest();
  Bytes raw(stream_.clientAvailable());
  stream_.clientRead(raw.data(), raw.size());
  return raw;
}

std::vector<Reply> Rig::exchange(const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames) client_.sendFrame(frame);
  server_->serveRequest();
  std::vector<Reply> replies;
  while (transport_.available()) replies.push_back(client_.readReply());
  return replies;
}

}  // namespace oxbel::test
