// What the fuzz targets share: a scratch tree of volumes with a sentinel tree beside it that no
// input may touch, and a server that stays quiet and turns a fatal problem into an exception
// instead of ending the process.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "app/Settings.h"
#include "common/OperatorConsole.h"

namespace oxbel::fuzz {

// A fatal problem of the server (a client version outside the supported range): the program
// would end here, so the input ends here.
class FatalProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A console that prints nothing and throws FatalProblem for a fatal problem.
class QuietConsole : public Console {
 public:
  void info(const std::string&) override {}
  void error(const std::string&) override {}
  [[noreturn]] void fatal(const std::string& text) override;
};

// The console the fuzz targets' servers are given.
QuietConsole& quietConsole();

// root/volumes (volumes OxBoot and Games), root/quicky/_, and beside them files and a
// volume-shaped tree that nothing may reach. Made once per process; the volumes and the quicky
// volume are made afresh by reset.
class FuzzTree {
 public:
  FuzzTree();
  ~FuzzTree();
  FuzzTree(const FuzzTree&) = delete;
  FuzzTree& operator=(const FuzzTree&) = delete;
  const std::string& root() const { return root_; }
  ProgramSettings settings;

  // Makes the volumes and the quicky volume afresh, with a few files in them.
  void reset();
  // Aborts with a message when anything outside the volumes directory and the quicky volume
  // differs from how the tree was made.
  void checkSentinel() const;

 private:
  std::map<std::string, std::string> outside() const;

  std::string root_;
  std::map<std::string, std::string> expected_;
};

void writeWhole(const std::string& path, const std::string& data);

}  // namespace oxbel::fuzz
