// The file requests: OSBGET and OSBPUT served per second in process through real frames on the
// in-memory link, and the peak memory of a 16 MB save followed by a 16 MB load, both in process
// (client copies included) and for the server program alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "bench/LinkBench.h"
#include "client/Client.h"
#include "common/ByteOrder.h"
#include "host/MyServer.h"
#include "link/StreamLink.h"
#include "server/RequestLog.h"

namespace oxbel::bench {
namespace {

constexpr uint32_t kBigFile = 0xFFFFFF;  // the largest file a frame can carry
constexpr uint32_t kRound = 1 << 20;     // bytes read or written before the pointer is rewound

Bytes wordsOf(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t w : words) {
    bytes.resize(bytes.size() + 4);
    putWord(bytes.data() + bytes.size() - 4, w);
  }
  return bytes;
}

// The server and a client joined by the in-memory link, with a session open.
class InProcess {
 public:
  InProcess() {
    settings_.volumesPath = dir.path() + "/volumes";
    settings_.quickyPath = dir.path() + "/quicky";
    settings_.linkDevice = "memory";
    server_ = std::make_unique<MyServer>(settings_, link_);
    server_->linkName = "memory";
    server_->shareWith(shared_);
    if (!server_->start()) throw std::runtime_error("the server did not start");
    if (!request({Bytes{255, 240}}).isByte()) throw std::runtime_error("no session");
  }

  // Sends the frames of one request and serves it; the replies wait for the client.
  void serve(std::initializer_list<Bytes> frames) {
    for (const Bytes& frame : frames) client.sendFrame(frame);
    server_->serveRequest();
  }
  // The same, reading the first reply.
  const Reply& request(std::initializer_list<Bytes> frames) {
    serve(frames);
    client.readReply(reply_);
    return reply_;
  }
  uint8_t open(uint8_t a, const std::string& spec) {
    const Reply& reply = request({Bytes{13, a}, Bytes(spec.begin(), spec.end())});
    if (!reply.isByte() || reply.byte() == 0) throw std::runtime_error("open failed");
    return reply.byte();
  }
  void rewind(uint8_t channel) {
    if (!request({Bytes{9, 1, channel}, wordsOf({0})}).isEmpty())
      throw std::runtime_error("rewind failed");
  }

  // From now on every request is logged, appended to the file at path.
  void logTo(const std::string& path) {
    std::string error;
    log_ = RequestLog::appendingTo(path, error);
    if (log_ == nullptr) throw std::runtime_error("cannot open the log: " + error);
    shared_.requestLog = log_.get();
  }

  ScratchDir dir;

 private:
  ProgramSettings settings_;
  SharedVolumes shared_;
  std::unique_ptr<RequestLog> log_;
  MemoryStream stream_;
  StreamLink link_{stream_};
  MemoryTransport transport_{stream_};

 public:
  Client client{transport_};

 private:
  std::unique_ptr<MyServer> server_;
  Reply reply_;
};

// Argument 1: with LogRequests to a file in the scratch directory (a real file on the disc the
// benchmark's temporary directory is on), written as the serving loop writes it while its link
// stays busy: in blocks, never flushed for idleness.
void BM_OSBGET(benchmark::State& state) {
  InProcess rig;
  if (state.range(0) == 1) rig.logTo(rig.dir.path() + "/requests.log");
  rig.dir.writeAcornFile("DATA", Bytes(kRound, 'x'));
  uint8_t channel = rig.open(0x40, ":0.$.DATA");
  const Bytes bget = {10, channel};
  uint32_t left = kRound;
  for (auto _ : state) {
    if (left-- == 0) {
      rig.rewind(channel);
      left = kRound - 1;
    }
    const Reply& reply = rig.request({bget});
    benchmark::DoNotOptimize(reply.data.data());
    if (!reply.isByte()) state.SkipWithError("OSBGET did not answer with a byte");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OSBGET)->ArgName("logged")->Arg(0)->Arg(1);

void BM_OSBPUT(benchmark::State& state) {
  InProcess rig;
  uint8_t channel = rig.open(0x80, ":0.$.OUT");
  const Bytes bput = {11, channel, 'A'};
  uint32_t left = kRound;
  for (auto _ : state) {
    if (left-- == 0) {
      rig.rewind(channel);
      left = kRound - 1;
    }
    if (!rig.request({bput}).isEmpty()) state.SkipWithError("OSBPUT did not answer");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OSBPUT);

// Saves and loads one file of 16,777,215 bytes through client; false when a reply is wrong.
bool saveThenLoad(Client& client, const Bytes& data) {
  client.sendFrame(Bytes{8, 0});
  client.sendFrame(std::string(":0.$.BIG"));
  client.sendFrame(wordsOf({0, 0, 0, static_cast<uint32_t>(data.size())}));
  client.sendFrame(data);
  if (client.readReply().data.size() != 16 || client.readReply().byte() != 1) return false;
  client.sendFrame(Bytes{8, 255});
  client.sendFrame(std::string(":0.$.BIG"));
  client.readReply();
  client.readReply();
  return client.readReply().data.size() == data.size();
}

// The peak resident memory of this process so far, in bytes (VmHWM).
double peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  return 0;
}

// The server program alone, serving over TCP in a child process: its peak resident memory
// comes from wait4 once it has ended.
void BM_Save16MBThenLoad16MB_ServerProgram(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir dir;
    std::ofstream(dir.path() + "/oxbel.cnf") << "LinkDevice tcp:127.0.0.1:0\n";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(null, 2);
      close(out[0]);
      if (chdir(dir.path().c_str()) == 0)
        execl(OXBEL_PROGRAM, OXBEL_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[512];
    const std::string label = "Link device              : tcp:127.0.0.1:";
    while (text.find("Serving") == std::string::npos) {
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    size_t at = text.find(label);
    bool ok = false;
    if (at != std::string::npos) {
      FdTransport transport(
          connectTcp("127.0.0.1", std::to_string(std::stoi(text.substr(at + label.size())))),
          30000);
      Client client(transport);
      openSession(client);
      Bytes data(kBigFile, 'b');
      ok = saveThenLoad(client, data);
    }
    kill(pid, SIGTERM);
    while (read(out[0], chunk, sizeof chunk) > 0) {
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!ok) state.SkipWithError("the save or the load failed");
    // ru_maxrss is in kilobytes.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  }
}
BENCHMARK(BM_Save16MBThenLoad16MB_ServerProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// Server and client in this process: the figure includes the client's copies of the data and
// the in-memory link's queues.
void BM_Save16MBThenLoad16MB_InProcess(benchmark::State& state) {
  for (auto _ : state) {
    InProcess rig;
    Bytes data(kBigFile, 'b');
    const Bytes spec = {':', '0', '.', '$', '.', 'B', 'I', 'G'};
    rig.serve({Bytes{8, 0}, spec, wordsOf({0, 0, 0, kBigFile}), data});
    bool ok = rig.client.readReply().data.size() == 16 && rig.client.readReply().byte() == 1;
    rig.serve({Bytes{8, 255}, spec});
    rig.client.readReply();
    rig.client.readReply();
    ok = ok && rig.client.readReply().data.size() == kBigFile;
    if (!ok) state.SkipWithError("the save or the load failed");
  }
  state.counters["peak_rss_MB"] = peakResident() / (1024 * 1024);
}
BENCHMARK(BM_Save16MBThenLoad16MB_InProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxbel::bench

BENCHMARK_MAIN();
