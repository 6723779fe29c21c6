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
#include "server/RequestLog.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/Rig.h"

namespace oxbel::bench {
namespace {

constexpr uint32_t kBigFile = 0xFFFFFF;  // the largest file a frame can carry
constexpr uint32_t kRound = 1 << 20;     // bytes read or written before the pointer is rewound

using test::hostFile;
using test::Rig;
namespace req = test::req;

// A started rig with a session; throws when it does not start.
class InProcess {
 public:
  InProcess() {
    if (!rig.openSession()) throw std::runtime_error("the server did not start a session");
  }
  // The lines the server still gathers go to the log before the log goes, as the program's
  // end hands them over; the log counts any it never had as lost.
  ~InProcess() {
    if (log_ != nullptr) rig.server().flushRequestLog();
  }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;
  // Serves one request and reads its first reply.
  const Reply& request(const test::Frames& frames) {
    rig.serve(frames);
    rig.client().readReply(reply_);
    return reply_;
  }
  uint8_t open(const test::Frames& frames) {
    const Reply& reply = request(frames);
    if (!reply.isByte() || reply.byte() == 0) throw std::runtime_error("open failed");
    return reply.byte();
  }
  void rewind(uint8_t channel) {
    if (!request(req::osargsWritePointer(channel, 0)).isEmpty())
      throw std::runtime_error("rewind failed");
  }

  // From now on every request is logged, appended to the file at path.
  void logTo(const std::string& path) {
    std::string error;
    log_ = RequestLog::appendingTo(path, error);
    if (log_ == nullptr) throw std::runtime_error("cannot open the log: " + error);
    rig.server().shared().requestLog = log_.get();
  }

  Rig rig;

 private:
  std::unique_ptr<RequestLog> log_;
  Reply reply_;
};

// Argument 1: with LogRequests to a file in the scratch directory (a real file on the disc the
// benchmark's temporary directory is on), written as the serving loop writes it while its link
// stays busy: in blocks, never flushed for idleness.
void BM_OSBGET(benchmark::State& state) {
  InProcess rig;
  if (state.range(0) == 1) rig.logTo(rig.rig.root() + "/requests.log");
  test::writeFile(hostFile(rig.rig, "DATA"), Bytes(kRound, 'x'));
  uint8_t channel = rig.open(req::osfindOpenInput(":0.$.DATA"));
  const test::Frames bget = req::osbget(channel);
  uint32_t left = kRound;
  for (auto _ : state) {
    if (left-- == 0) {
      rig.rewind(channel);
      left = kRound - 1;
    }
    const Reply& reply = rig.request(bget);
    benchmark::DoNotOptimize(reply.data.data());
    if (!reply.isByte()) state.SkipWithError("OSBGET did not answer with a byte");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OSBGET)->ArgName("logged")->Arg(0)->Arg(1);

void BM_OSBPUT(benchmark::State& state) {
  InProcess rig;
  uint8_t channel = rig.open(req::osfindOpenOutput(":0.$.OUT"));
  const test::Frames bput = req::osbput(channel, 'A');
  uint32_t left = kRound;
  for (auto _ : state) {
    if (left-- == 0) {
      rig.rewind(channel);
      left = kRound - 1;
    }
    if (!rig.request(bput).isEmpty()) state.SkipWithError("OSBPUT did not answer");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OSBPUT);

// Saves and loads one file of 16,777,215 bytes through client; false when a reply is wrong.
bool saveThenLoad(Client& client, const Bytes& data) {
  test::sendRequest(client, req::osfileSave(":0.$.BIG", 0, 0, data));
  if (client.readReply().data.size() != 16 || client.readReply().byte() != 1) return false;
  test::sendRequest(client, req::osfileLoad(":0.$.BIG"));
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
    const test::ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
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
    InProcess in;
    Client& client = in.rig.client();
    in.rig.serve(req::osfileSave(":0.$.BIG", 0, 0, Bytes(kBigFile, 'b')));
    bool ok = client.readReply().data.size() == 16 && client.readReply().byte() == 1;
    in.rig.serve(req::osfileLoad(":0.$.BIG"));
    client.readReply();
    client.readReply();
    ok = ok && client.readReply().data.size() == kBigFile;
    if (!ok) state.SkipWithError("the save or the load failed");
  }
  state.counters["peak_rss_MB"] = peakResident() / (1024 * 1024);
}
BENCHMARK(BM_Save16MBThenLoad16MB_InProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxbel::bench

BENCHMARK_MAIN();
