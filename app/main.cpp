// The program: banner, command line, configuration, settings, then the server is started,
// optionally fed a disc image, and serves until a key or a termination signal.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/Configuration.h"
#include "app/Console.h"
#include "app/Settings.h"
#include "common/Diagnostics.h"
#include "host/MyServer.h"
#include "link/Link.h"
#include "link/OpenLink.h"

namespace oxbel {
namespace {

struct CommandLine {
  bool unpackOnly = false;
  std::string targetVolumeName;
  std::string discImageFile;
};

CommandLine parseArguments(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!argument.empty() && argument[0] == '-') {
      if (argument.size() < 2 || argument[1] != 'x') usageError("unknown option: " + argument);
      line.unpackOnly = true;
      if (argument.size() > 2) usageError("syntax: -x, used: " + argument);
      continue;
    }
    if (!line.discImageFile.empty()) usageError("superfluous argument: " + argument);
    // Only the first at sign divides: the image file name may hold further ones, and may be
    // empty, in which case nothing is unpacked and a later volume argument is still taken.
    size_t at = argument.find('@');
    if (at == std::string::npos || at == 0)
      usageError("please use <volume name>@<disc image file>");
    line.targetVolumeName = argument.substr(0, at);
    // Unpacking empties the volume's drive directories first, so a name that reaches outside
    // the volumes directory would empty directories that are not the server's.
    const std::string& volume = line.targetVolumeName;
    if (volume == "." || volume == ".." || volume.find('/') != std::string::npos)
      usageError("not a volume name: " + volume);
    line.discImageFile = argument.substr(at + 1);
  }
  return line;
}

// The server that a fatal error must write back before the process ends.
MyServer* liveServer = nullptr;

void writeBackLiveServer() {
  if (liveServer != nullptr) liveServer->writeBackAllChannels();
}

void serve(MyServer& server) {
  enterServingConsole();
  std::printf("Serving (press any key to exit) ...\n\n");
  std::fflush(stdout);
  try {
    for (;;) {
      for (int i = 0; i < 1000; ++i)
        if (server.requestWaiting()) server.serveRequest();
      if (stopRequested()) break;
    }
  } catch (const LinkStop&) {
    // A key or a signal noticed while the link was waiting: the same as the check above.
  }
  leaveServingConsole();
}

// What the program owns, held by main outside its handlers: a failure caught there can still
// write back what the server holds, and the process then ends without destroying any of it.
struct Program {
  ProgramSettings settings;
  std::unique_ptr<Link> link;
  std::unique_ptr<MyServer> server;
};

int run(int argc, char** argv, Program& program) {
  ProgramSettings& settings = program.settings;
  std::unique_ptr<Link>& link = program.link;
  std::unique_ptr<MyServer>& server = program.server;
  std::printf("\nOxbel 2.40 (25 June 2006)\n\n");
  CommandLine line = parseArguments(argc, argv);
  settings = ProgramSettings();
  readConfiguration("oxbel.cnf", settings);
  // The link is opened at once, so that a device that cannot be opened ends the program
  // before anything else happens. With -x nothing is served and no device is touched. The
  // port link derives its register addresses from the base when it opens.
  if (line.unpackOnly) {
    link = makeIdleLink();
  } else {
    std::string error;
    link = openLink(settings, error);
    if (link == nullptr) fatalError(error);
  }

  std::printf("QFS filing system number : %ld\n", static_cast<long>(settings.fsNumber));
  std::printf("Parallel port address    : 0x%03lX\n",
              static_cast<unsigned long>(settings.linkPortBase));
  if (settings.linkDevice != "lpt")
    std::printf("Link device              : %s\n", printable(link->description()).c_str());
  std::printf("Default volume name      : %s\n", printable(settings.defaultVolumeName).c_str());
  std::printf("Path to main volumes     : %s\n", printable(settings.volumesPath).c_str());
  std::printf("Path to quicky volume    : %s\n", printable(settings.quickyPath).c_str());

  server = std::make_unique<MyServer>(settings, *link);
  liveServer = server.get();
  setFatalErrorHook(writeBackLiveServer);
  std::printf("\n");
  if (server->start()) {
    if (!line.discImageFile.empty()) {
      std::printf("Unpacking ...\n\n");
      server->unpackDiscImage(line.discImageFile, line.targetVolumeName);
    }
    if (!line.unpackOnly) serve(*server);
  }
  std::printf("Exiting ...\n\n");
  std::fflush(stdout);
  server->writeBackAllChannels();
  setFatalErrorHook(nullptr);
  liveServer = nullptr;
  server.reset();
  return 0;
}

}  // namespace
}  // namespace oxbel

int main(int argc, char** argv) {
  // A failed allocation anywhere raises std::bad_alloc, which ends up here. fatalError runs
  // the write-back hook first, so that files held open by the client are not lost.
  oxbel::Program program;
  oxbel::setConsoleRestore(oxbel::leaveServingConsole);
  try {
    return oxbel::run(argc, argv, program);
  } catch (const std::bad_alloc&) {
    oxbel::fatalError("unexpectedly out of memory");
  } catch (const std::exception& error) {
    oxbel::fatalError(std::string("unexpected failure: ") + error.what());
  }
}
