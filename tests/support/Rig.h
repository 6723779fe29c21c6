// A server on real files in a temporary directory, driven through real frames over an
// in-memory link. The centre of the test kit: including this header brings the request builders
// (Requests.h), the reply descriptions (Replies.h), the file helpers (Files.h) and the in-memory
// link (MemoryStream.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "client/Client.h"
#include "server/Server.h"
#include "tests/support/FaultVolume.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"

namespace oxbel::test {

class Rig {
 public:
  // Makes volumes/OxBoot and quicky/_ with drive directories 0 and 2; nothing is started.
  Rig();
  ~Rig();

  std::string root() const { return dir_.path(); }
  std::string volumesDir() const { return dir_.path() + "/volumes"; }
  // The host directory of a volume's drive: drive("OxBoot", 0).
  std::string drive(const std::string& volume, int drive) const;
  // Makes a volume with the drive directories named by the digits in drives.
  void makeVolume(const std::string& name, const std::string& drives = "02");

  ProgramSettings settings;

  // Constructs the server that the next start() starts, telling the operator through console
  // (which must outlive the rig), so that the test can set it up first (share it, give it its
  // system calls). server() before a start constructs it with the standard console.
  Server& construct(Console& console = standardConsole());
  // The faults that every volume the next server started mounts fails (see FaultVolume); the
  // server is constructed when it has not been.
  Faults& faults();

  // Starts the server made by construct, or else a new server; the result of start.
  bool start();
  // The same, serving over another link.
  bool start(Link& link);
  // start, then a session (request 255 with version 240); fails the test when either fails.
  void startSession();
  // The same for callers outside a test (the benchmarks): false when either fails.
  bool openSession();

  // Sends the frames as the client would and serves one request; the replies wait for client().
  void serve(const std::vector<Bytes>& frames);

  // Sends the frames as the client would, serves one request and returns every reply frame it
  // sent.
  std::vector<Reply> exchange(const std::vector<Bytes>& frames);
  // The same with a single frame.
  std::vector<Reply> request(const Bytes& first) { return exchange({first}); }

  // Opens spec on a channel through OSFIND with the A register a; the channel, or 0 (a failure
  // of the test) when the reply is not one byte.
  uint8_t open(uint8_t a, const std::string& spec);

  // The raw bytes the server sent for one request (for exact wire checks).
  Bytes rawExchange(const std::vector<Bytes>& frames);

  Server& server();
  MemoryStream& stream() { return stream_; }
  Client& client() { return client_; }

 private:
  TempDir dir_;
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};
  Client client_{transport_};
  std::unique_ptr<Server> server_;
  bool started_ = false;
  std::unique_ptr<Faults> faults_;
};

// The host file of '$.NAME' on drive 0 of OxBoot under scheme 1 (NAME alphanumeric).
inline std::string hostFile(const Rig& rig, const std::string& name) {
  return rig.drive("OxBoot", 0) + "/_do" + name;
}

}  // namespace oxbel::test
