/*
 * Builds a scratch directory under the system's temporary directory and detects changes made
 * outside its volumes. The constructor writes sentinel files, records their paths and contents
 * through outside(), then calls reset() to fill the volumes. A target calls reset() before each
 * input that may alter the volumes and checkSentinel() after it, which takes a new record and
 * compares it with the first.
 */
#include "fuzz/FuzzTree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace oxbel::fuzz {

namespace fs = std::filesystem;

void QuietConsole::fatal(const std::string& text) { throw FatalProblem(text); }

QuietConsole& quietConsole() {
  static QuietConsole console;
  return console;
}

void writeWhole(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

namespace {

// Twelve bytes, each word lowest byte first: a load address of 0x1900 is stored as 00 19 00 00.
std::string sidecar(uint32_t load, uint32_t exec, uint32_t attributes) {
  std::string record;
  for (uint32_t word : {load, exec, attributes})
    for (int shift = 0; shift < 32; shift += 8) record += static_cast<char>(word >> shift);
  return record;
}

// A volume with drives 0 and 2, a few files (one locked) and a boot option file.
void makeVolume(const std::string& dir) {
  fs::create_directories(dir + "/0");
  fs::create_directories(dir + "/2");
  writeWhole(dir + "/0/_doHELLO", "Hello, world\r");
  writeWhole(dir + "/0/_doHELLO.lea", sidecar(0x1900, 0x8023, 0));
  writeWhole(dir + "/0/_doLOCKED", "locked");
  writeWhole(dir + "/0/_doLOCKED.lea", sidecar(0xFFFF0E00, 0xFFFF0E00, 8));
  writeWhole(dir + "/0/AGAME", std::string(3000, 'G'));
  writeWhole(dir + "/2/_doDATA", std::string(20000, 'D'));
  // One byte for each of the eight drives, each holding option 3 (Exec).
  writeWhole(dir + "/BootOpt", std::string(8, '\3'));
}

}  // namespace

FuzzTree::FuzzTree() {
  // mkdtemp overwrites the six X characters in place, so root_ can be taken from pattern only
  // after the call.
  std::string pattern = (fs::temp_directory_path() / "oxbel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  root_ = pattern;
  settings.volumesPath = root_ + "/volumes";
  settings.quickyPath = root_ + "/quicky";
  settings.defaultVolumeName = "OxBoot";
  settings.linkDevice = "memory";
  // The sentinel: what a path that reaches out of the volumes directory would find first.
  makeVolume(root_ + "/sentinel/OxBoot");
  writeWhole(root_ + "/sentinel/_doHELLO", "sentinel");
  writeWhole(root_ + "/0/_doHELLO", "sentinel");
  writeWhole(root_ + "/FnTrans", "sentinel");
  // Recorded after the sentinel files exist and the settings paths are set, since outside() uses
  // those paths to know what to skip.
  expected_ = outside();
  reset();
}

FuzzTree::~FuzzTree() {
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the process.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FuzzTree::reset() {
  std::error_code ignored;
  fs::remove_all(settings.volumesPath, ignored);
  fs::remove_all(settings.quickyPath, ignored);
  makeVolume(settings.volumesPath + "/OxBoot");
  makeVolume(settings.volumesPath + "/Games");
  fs::create_directories(settings.volumesPath + "/Games/1");
  fs::create_directories(settings.quickyPath + "/_/0");
  fs::create_directories(settings.quickyPath + "/_/2");
}

// Every entry of the root outside volumes/ and quicky/, with a file's contents.
std::map<std::string, std::string> FuzzTree::outside() const {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator();
       ++it) {
    std::string path = it->path().string();
    if (path == settings.volumesPath || path == settings.quickyPath) {
      it.disable_recursion_pending();
      continue;
    }
    std::string& shown = entries[path];
    // Tested first because is_regular_file follows links: a link to a file would otherwise be
    // recorded by its target's contents.
    if (it->is_symlink()) {
      shown = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      shown.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      shown = it->is_directory() ? "directory" : "other";
    }
  }
  return entries;
}

void FuzzTree::checkSentinel() const {
  // An added, missing or altered entry makes the maps differ, so a target must first delete its
  // own file under the root, such as sentinel.img.
  if (outside() == expected_) return;
  std::fprintf(stderr, "an input reached outside the volumes under %s\n", root_.c_str());
  std::abort();
}

}  // namespace oxbel::fuzz
