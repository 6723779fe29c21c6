// A console that keeps the lines a server tells the operator, one string a line, for tests that
// check what the operator reads without capturing the program's standard streams.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "common/OperatorConsole.h"

namespace oxbel::test {

class RecordingConsole : public Console {
 public:
  void info(const std::string& text) override { lines.push_back("info: " + text); }
  void error(const std::string& text) override { lines.push_back("error: " + text); }
  // The work that met a fatal problem ends with this exception.
  [[noreturn]] void fatal(const std::string& text) override {
    lines.push_back("fatal: " + text);
    throw std::runtime_error(text);
  }
  // Every line so far, each ending in a line feed, and none kept.
  std::string take() {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    lines.clear();
    return text;
  }
  std::vector<std::string> lines;
};

}  // namespace oxbel::test
