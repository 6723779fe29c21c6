// The program: banner, command line, configuration, settings, then a server for each link is
// started, the first optionally fed a disc image, and they serve until a key or a termination
// signal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/ServingConsole.h"
#include "app/Settings.h"
#include "common/Diagnostics.h"
#include "common/Version.h"
#include "link/Link.h"
#include "link/LinkDevice.h"
#include "link/OpenLink.h"
#include "server/RequestLog.h"
#include "server/Server.h"
#include "server/Shared.h"
#include "web/LinkBoard.h"
#ifdef OXBEL_HAVE_WEB
#include "web/RequestLink.h"
#include "web/WebConsole.h"
#include "web/WebVolumes.h"
#endif

namespace oxbel {
namespace {

struct CommandLine {
  bool unpackOnly = false;
  std::string configurationFile = "oxbel.cnf";
  std::string targetVolumeName;
  std::string discImageFile;
};

// --help and --version are answered before anything else, the banner and the configuration
// included, wherever they stand among the arguments (but not as the file of --config).
bool answeredHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--config") {
      ++i;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(helpText(), stdout);
      return true;
    } else if (argument == "--version") {
      std::printf("oxbel %s\n", kVersion);
      return true;
    }
  }
  return false;
}

CommandLine parseArguments(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--config" || argument.rfind("--config=", 0) == 0) {
      if (argument == "--config") {
        if (i + 1 == argc) usageError("--config needs the name of a configuration file");
        line.configurationFile = argv[++i];
      } else {
        line.configurationFile = argument.substr(9);
      }
      if (line.configurationFile.empty())
        usageError("--config needs the name of a configuration file");
      continue;
    }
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

// One link with the server of its machine. Each link is served on a thread of its own; the
// servers share the volumes through the program's SharedVolumes.
struct LinkSlot {
  ProgramSettings settings;  // the link's own device; the rest as configured
  std::unique_ptr<Link> link;
  std::unique_ptr<Server> server;
  // Held while the server serves a request, so that a fatal error on another thread writes
  // back this server's channels between requests, never in the middle of one.
  std::timed_mutex busy;
  std::thread thread;
  // Where the web console sees this link (null when it is off): the link's place on the board,
  // and the state the serving loop last published, kept for its room.
  web::LinkBoard* board = nullptr;
  size_t boardIndex = 0;
  web::LinkState state;
};

// What the program owns, held by main outside its handlers: a failure caught there can still
// write back what the servers hold, and the process then ends without destroying any of it.
struct Program {
  ProgramSettings settings;
  SharedVolumes shared;
  std::unique_ptr<RequestLog> requestLog;
  std::vector<std::unique_ptr<LinkSlot>> slots;
  std::unique_ptr<web::LinkBoard> board;
#ifdef OXBEL_HAVE_WEB
  // The console's own server, which serves the browsers' requests as a link's.
  std::unique_ptr<web::WebVolumes> webVolumes;
  std::unique_ptr<web::WebConsole> console;
#endif
};

// The program whose servers a fatal error must write back before the process ends.
Program* liveProgram = nullptr;

// Writes back every server's channels. A link inside a request finishes it first, as long as
// its time-out lets a request take; it serves no further request, the process being about to
// end. A server whose own fatal problem wrote it back already is left as it is. The request
// log then gets its stop time to write what it holds.
void writeBackEveryServer() {
  if (liveProgram == nullptr) return;
  RequestLog* log = liveProgram->requestLog.get();
  if (log != nullptr) log->beginStop();
  for (const std::unique_ptr<LinkSlot>& slot : liveProgram->slots) {
    Server* server = slot->server.get();
    if (server == nullptr || server->fatalWrittenBack()) continue;
    if (!slot->busy.try_lock_for(std::chrono::seconds(slot->settings.linkTimeout + 1))) {
      errorMessage(server->session().linkName +
                   ": channels not written back: the link stayed busy");
      continue;
    }
    server->writeBackAllChannels();
    server->postRequestLog();
  }
  // The process ends next: a writer held in the system past the stop time ends with it.
  if (log != nullptr) log->stop();
}

// Publishes what the request just served left of the link's session, and the request itself
// (record, null when it was not recorded), for the web console.
void publishLinkState(LinkSlot& slot, const RequestRecord* record) {
  const Session& session = slot.server->session();
  web::LinkState& state = slot.state;
  if (record != nullptr) {
    ++state.requests;
    state.activity = web::activityAfter(*record, session.started, state.problem);
  }
  state.session = session.started;
  state.volume = session.volumeName;
  state.drive = session.currentDrive;
  state.directory = session.currentDirectory;
  state.libraryDrive = session.libraryDrive;
  state.libraryDirectory = session.libraryDirectory;
  state.fnTrans = session.volume ? session.volume->nameScheme() : slot.settings.defaultScheme;
  for (int drive = 0; drive < 8; ++drive)
    state.bootOptions[drive] = session.volume ? session.volume->bootOption(drive) : 0;
  size_t open = 0;
  for (int handle = session.firstChannel; handle <= session.lastChannel && handle < 256; ++handle) {
    const Channel& channel = session.channels[handle];
    if (!channel.isOpen) continue;
    if (open == state.channels.size()) state.channels.emplace_back();
    web::ChannelState& shown = state.channels[open++];
    shown.handle = handle;
    shown.name = channel.name;
    shown.mode = channel.mode;
    shown.pointer = channel.ptr;
    shown.extent = channel.ext;
  }
  state.channels.resize(open);
  slot.board->publish(slot.boardIndex, state, record);
}

// Serves one link until a key or a signal. A failure that escapes the server ends the
// program, after every server has been written back, naming the link when there are several.
void serveLink(LinkSlot& slot, const std::string& consoleName, RequestLog* log) {
  Server& server = *slot.server;
  try {
    for (;;) {
      for (int i = 0; i < 1000; ++i) {
        if (server.requestWaiting()) {
          std::lock_guard serving(slot.busy);
          if (slot.board != nullptr) slot.board->beginServing(slot.boardIndex);
          // The web console shows every request, logged or not.
          const RequestRecord* record = server.serveRequest(slot.board != nullptr);
          if (slot.board != nullptr) publishLinkState(slot, record);
        } else if (log != nullptr) {
          std::lock_guard idle(slot.busy);
          server.postRequestLog();
        }
      }
      if (stopRequested()) break;
    }
  } catch (const LinkStop&) {
    // A key or a signal noticed while the link was waiting: the same as the check above.
  } catch (const std::bad_alloc&) {
    fatalError(consoleName + "unexpectedly out of memory");
  } catch (const std::exception& error) {
    fatalError(consoleName + "unexpected failure: " + error.what());
  }
}

void serve(Program& program) {
  enterServingConsole();
  std::printf("Serving (press any key to exit) ...\n\n");
  std::fflush(stdout);
  const bool several = program.slots.size() > 1;
  for (const std::unique_ptr<LinkSlot>& slot : program.slots) {
    std::string consoleName = several ? slot->server->session().linkName + ": " : std::string();
    slot->thread = std::thread(serveLink, std::ref(*slot), consoleName, program.requestLog.get());
  }
  for (const std::unique_ptr<LinkSlot>& slot : program.slots) slot->thread.join();
  leaveServingConsole();
}

// Opens the request log that the settings name; null when it is off.
std::unique_ptr<RequestLog> openRequestLog(const std::string& setting) {
  if (setting == "off") return nullptr;
  if (setting == "on") return std::make_unique<RequestLog>();
  std::string error;
  std::unique_ptr<RequestLog> log = RequestLog::appendingTo(setting, error);
  if (log == nullptr) fatalError("cannot open the request log '" + setting + "': " + error);
  return log;
}

// Prepares the web console, with a board that every link publishes to and a server of its own;
// startWebConsole starts it.
void prepareWebConsole(Program& program) {
  const ProgramSettings& settings = program.settings;
#ifdef OXBEL_HAVE_WEB
  std::vector<std::string> names;
  for (const std::unique_ptr<LinkSlot>& slot : program.slots)
    names.push_back(slot->link->description());
  program.board = std::make_unique<web::LinkBoard>(names);
  for (size_t i = 0; i < program.slots.size(); ++i) {
    program.slots[i]->board = program.board.get();
    program.slots[i]->boardIndex = i;
    program.slots[i]->state.link = names[i];
  }
  LinkDevice device;
  std::string error;
  parseLinkDevice("tcp:" + settings.webConsole, device, error);
  web::WebOptions options;
  options.host = device.host;
  options.port = device.port;
  options.token = settings.webToken;
  options.origins = settings.webOrigins;
  auto link = std::make_unique<web::RequestLink>();
  auto server = std::make_unique<Server>(settings, *link);
  server->nameLinkOnConsole(true);
  server->shareWith(program.shared);
  program.webVolumes = std::make_unique<web::WebVolumes>(std::move(link), std::move(server));
  program.webVolumes->showOn(*program.board);
  program.console =
      std::make_unique<web::WebConsole>(options, *program.board, program.webVolumes.get());
  if (!program.console->bind(error)) fatalError(error);
  std::printf("Web console              : %s\n", program.console->address().c_str());
#else
  fatalError("web console '" + settings.webConsole +
             "': this oxbel was built without one (install libboost-dev and "
             "nlohmann-json3-dev, and build it again)");
#endif
}

// Starts the web console's server, then the console on its own threads; the start-up line gives
// its address, never its token. False when its server could not start (the reason was said).
bool startWebConsole(Program& program) {
#ifdef OXBEL_HAVE_WEB
  if (program.console == nullptr) return true;
  if (!program.webVolumes->start()) return false;
  program.console->serve();
#else
  static_cast<void>(program);
#endif
  return true;
}

int run(int argc, char** argv, Program& program) {
  ProgramSettings& settings = program.settings;
  if (answeredHelpOrVersion(argc, argv)) return 0;
  std::printf("\nOxbel %s (25 June 2006)\n\n", kVersion);
  CommandLine line = parseArguments(argc, argv);
  settings = ProgramSettings();
  readConfiguration(line.configurationFile, settings);
  std::vector<std::string> devices = settings.linkDevices;
  if (devices.empty()) devices.push_back(settings.linkDevice);
  // The links are opened at once, so that a device that cannot be opened ends the program
  // before anything else happens. With -x nothing is served and no device is touched. The
  // port link derives its register addresses from the base when it opens.
  if (line.unpackOnly) devices.resize(1);
  for (const std::string& device : devices) {
    auto slot = std::make_unique<LinkSlot>();
    slot->settings = settings;
    slot->settings.linkDevice = device;
    if (line.unpackOnly) {
      slot->link = makeIdleLink();
    } else {
      std::string error;
      slot->link = openLink(slot->settings, error);
      if (slot->link == nullptr) fatalError(error);
    }
    program.slots.push_back(std::move(slot));
  }
  if (!line.unpackOnly) program.requestLog = openRequestLog(settings.logRequests);

  std::printf("QFS filing system number : %ld\n", static_cast<long>(settings.fsNumber));
  std::printf("Parallel port address    : 0x%03lX\n",
              static_cast<unsigned long>(settings.linkPortBase));
  const bool several = program.slots.size() > 1;
  for (const std::unique_ptr<LinkSlot>& slot : program.slots)
    if (several || slot->settings.linkDevice != "lpt")
      std::printf("Link device              : %s\n", printable(slot->link->description()).c_str());
  std::printf("Default volume name      : %s\n", printable(settings.defaultVolumeName).c_str());
  std::printf("Path to main volumes     : %s\n", printable(settings.volumesPath).c_str());
  std::printf("Path to quicky volume    : %s\n", printable(settings.quickyPath).c_str());
  if (program.requestLog != nullptr)
    std::printf("Request log              : %s\n", printable(settings.logRequests).c_str());
  if (!line.unpackOnly && !settings.webConsole.empty()) prepareWebConsole(program);

  program.shared.requestLog = program.requestLog.get();
  for (const std::unique_ptr<LinkSlot>& slot : program.slots) {
    slot->server = std::make_unique<Server>(slot->settings, *slot->link);
    slot->server->nameLinkOnConsole(several);
    slot->link->nameOnConsole(several);
    slot->server->shareWith(program.shared);
  }
  liveProgram = &program;
  setFatalErrorHook(writeBackEveryServer);
  std::printf("\n");
  // A failure must not pass for success with a service manager or a script: a server that
  // cannot start, or an unpacking that reported a problem with nothing else to do, ends the
  // program with status 1.
  int status = 0;
  bool started = true;
  for (const std::unique_ptr<LinkSlot>& slot : program.slots)
    if (started && !slot->server->start()) started = false;
  if (started && !line.unpackOnly && !startWebConsole(program)) started = false;
  if (!started) status = 1;
  if (started) {
    Server& first = *program.slots.front()->server;
    if (!line.discImageFile.empty()) {
      std::printf("Unpacking ...\n\n");
      if (!first.unpackDiscImage(line.discImageFile, line.targetVolumeName) && line.unpackOnly)
        status = 1;
    }
    if (!line.unpackOnly) serve(program);
  }
#ifdef OXBEL_HAVE_WEB
  if (program.console != nullptr) program.console->stop();
#endif
  std::printf("Exiting ...\n\n");
  std::fflush(stdout);
  // The channels first: a log that takes no lines must not keep them from the disc.
  for (const std::unique_ptr<LinkSlot>& slot : program.slots) {
    slot->server->writeBackAllChannels();
    slot->server->postRequestLog();
  }
  // A writer held in the system past the stop time (a disc that does not answer) cannot be
  // waited for or destroyed: the log is left to the end of the process, which is near.
  if (program.requestLog != nullptr && !program.requestLog->stop())
    static_cast<void>(program.requestLog.release());
  setFatalErrorHook(nullptr);
  liveProgram = nullptr;
  for (const std::unique_ptr<LinkSlot>& slot : program.slots) slot->server.reset();
  return status;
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
