/*
 * Gives the tests real files to work on: a unique directory that lives as long as its TempDir, and
 * whole-file reads and writes that throw when the file cannot be opened. The sidecar functions
 * build on these, sending words through wordsOf into path + ".lea" and taking them back with
 * getWord.
 */
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/ByteOrder.h"

namespace oxbel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string of our own.
  std::string pattern = (fs::temp_directory_path() / "oxbel-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("cannot make a temporary directory");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload reports trouble without throwing, which a destructor must not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes wordsOf(const std::vector<uint32_t>& words) {
  Bytes bytes;
  for (uint32_t w : words) {
    // Growing may move the storage, so data() is taken only afterwards. The second word, for
    // example, lands at offset 8 - 4 = 4.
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
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

void writeSidecar(const std::string& path, uint32_t load, uint32_t exec, uint32_t attributes) {
  writeFile(path + ".lea", wordsOf({load, exec, attributes}));
}

FileInfo sidecarOf(const std::string& path) {
  FileInfo info;
  Bytes bytes = readFile(path + ".lea");
  EXPECT_EQ(bytes.size(), 12u) << path;
  // EXPECT_EQ records a failure but carries on, so the size is forced to 12 to keep the three
  // getWord calls in bounds; a short sidecar is padded with zeros.
  bytes.resize(12);
  info.load = getWord(bytes.data() + 4 * 0);
  info.exec = getWord(bytes.data() + 4 * 1);
  info.attributes = getWord(bytes.data() + 4 * 2);
  info.length = static_cast<uint32_t>(readFile(path).size());
  return info;
}

}  // namespace oxbel::test
