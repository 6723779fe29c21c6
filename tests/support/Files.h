// Files for the tests and benchmarks: temporary directories, whole files read and written, and
// the sidecar words of an Acorn file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/HostTypes.h"

namespace oxbel::test {

using Bytes = std::vector<uint8_t>;

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Bytes bytesOf(const std::string& text);
// Little-endian 32-bit words as bytes.
Bytes wordsOf(const std::vector<uint32_t>& words);

// Reads and writes whole files, creating parent directories.
void writeFile(const std::string& path, const Bytes& data);
void writeFile(const std::string& path, const std::string& data);
Bytes readFile(const std::string& path);
bool exists(const std::string& path);
// The names in a directory, hidden ones included.
std::set<std::string> namesIn(const std::string& dir);
// Writes the 12-byte sidecar of a host file.
void writeSidecar(const std::string& path, uint32_t load, uint32_t exec, uint32_t attributes);
// Load, exec and attributes from a host file's sidecar (a failure of the test when it is not 12
// bytes long); length is the host file's size.
FileInfo sidecarOf(const std::string& path);

}  // namespace oxbel::test
