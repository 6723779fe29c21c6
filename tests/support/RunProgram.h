// Runs the real program (or a function in a child process) with its standard streams
// captured, for tests of console texts and exit codes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace oxbel::test {

struct ProgramResult {
  int exitCode = -1;      // -1 when the process did not exit normally
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // killed after the time limit
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};

// Runs the program at OXBEL_PROGRAM with args in workDir, standard input from /dev/null.
// whileRunning, if given, is called once with the child's process id and its standard output so
// far, as soon as that contains waitFor (at once when waitFor is empty); the run is killed
// after timeoutSeconds.
ProgramResult runProgram(const std::vector<std::string>& args, const std::string& workDir,
                         int timeoutSeconds,
                         std::function<void(pid_t, const std::string&)> whileRunning = {},
                         const std::string& waitFor = "");

// The same, as a service manager starts it: standard input closed and in a session of its own,
// without a controlling terminal.
ProgramResult runProgramWithoutTerminal(
    const std::vector<std::string>& args, const std::string& workDir, int timeoutSeconds,
    std::function<void(pid_t, const std::string&)> whileRunning = {},
    const std::string& waitFor = "");

// Runs body in a forked child with standard input from /dev/null and its standard streams
// captured; a body that returns ends the child with exit code 0.
ProgramResult runInChild(const std::function<void()>& body, int timeoutSeconds = 10);

}  // namespace oxbel::test
