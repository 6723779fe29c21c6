// Every system call of a script of writing requests fails in turn: for every N until the script
// runs clean, the Nth call of the host operations fails, once with EIO and once with ENOSPC.
// After each request every host file must hold one of the versions it had in a clean run of the
// script, data and sidecar together; a request that answered without an error must have made
// its change; no temporary may remain.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/SystemCalls.h"
#include "tests/support/Files.h"
#include "tests/support/Replies.h"
#include "tests/support/Requests.h"
#include "tests/support/Rig.h"
#include "tests/support/TestData.h"
#include "tool/VolumeTool.h"
#include "volumes/Volumes.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

// The real calls, of which call number failAt (from 1, counted once armed) fails with error. A
// failed close still closes, as on Linux. fsync and syncfs succeed without forcing anything to
// the disc: a run is a few hundred calls, and there are thousands of runs.
class FailNth : public SystemCalls {
 public:
  int failAt = 0;
  int error = EIO;
  bool armed = false;
  int calls = 0;
  // Whether the calls that only read fail too, or only those that write. A volume's listing
  // tells no failure from an empty drive (nor a file whose sidecar cannot be read from none), so
  // a command that lists a drive is checked with its reads whole.
  bool readsFail = true;

  int open(const char* path, int flags, mode_t mode) override {
    return ((flags & O_ACCMODE) != O_RDONLY || readsFail) && fails()
               ? -1
               : SystemCalls::open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, size_t n) override {
    return readsFail && fails() ? -1 : SystemCalls::read(fd, buffer, n);
  }
  ssize_t write(int fd, const void* data, size_t n) override {
    return fails() ? -1 : SystemCalls::write(fd, data, n);
  }
  int close(int fd) override {
    bool failed = fails();
    int result = SystemCalls::close(fd);
    return failed ? fail() : result;
  }
  int fsync(int) override { return fails() ? -1 : 0; }
  int syncfs(int) override { return fails() ? -1 : 0; }
  int fchmod(int fd, mode_t mode) override { return fails() ? -1 : SystemCalls::fchmod(fd, mode); }
  int fstat(int fd, struct stat* st) override {
    return readsFail && fails() ? -1 : SystemCalls::fstat(fd, st);
  }
  int stat(const char* path, struct stat* st) override {
    return readsFail && fails() ? -1 : SystemCalls::stat(path, st);
  }
  int lstat(const char* path, struct stat* st) override {
    return readsFail && fails() ? -1 : SystemCalls::lstat(path, st);
  }
  int rename(const char* from, const char* to) override {
    return fails() ? -1 : SystemCalls::rename(from, to);
  }
  int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
    return fails() ? -1 : SystemCalls::linkat(fromDir, from, toDir, to, flags);
  }
  int access(const char* path, int mode) override {
    return fails() ? -1 : SystemCalls::access(path, mode);
  }
  int unlink(const char* path) override { return fails() ? -1 : SystemCalls::unlink(path); }
  int rmdir(const char* path) override { return fails() ? -1 : SystemCalls::rmdir(path); }
  int mkdir(const char* path, mode_t mode) override {
    return fails() ? -1 : SystemCalls::mkdir(path, mode);
  }
  int mkstemp(char* pattern) override { return fails() ? -1 : SystemCalls::mkstemp(pattern); }
  long pathconf(const char* path, int name) override {
    return fails() ? -1 : SystemCalls::pathconf(path, name);
  }
  char* realpath(const char* path, char* resolved) override {
    return readsFail && fails() ? nullptr : SystemCalls::realpath(path, resolved);
  }
  DIR* opendir(const char* path) override {
    return readsFail && fails() ? nullptr : SystemCalls::opendir(path);
  }
  dirent* readdir(DIR* dir) override {
    return readsFail && fails() ? nullptr : SystemCalls::readdir(dir);
  }
  int closedir(DIR* dir) override {
    bool failed = readsFail && fails();
    int result = SystemCalls::closedir(dir);
    return failed ? fail() : result;
  }
  std::FILE* fopen(const char* path, const char* mode) override {
    return fails() ? nullptr : SystemCalls::fopen(path, mode);
  }
  int fclose(std::FILE* file) override {
    bool failed = fails();
    int result = SystemCalls::fclose(file);
    return failed ? fail() : result;
  }
  int inotify_init1(int flags) override { return fails() ? -1 : SystemCalls::inotify_init1(flags); }
  int inotify_add_watch(int fd, const char* path, uint32_t mask) override {
    return fails() ? -1 : SystemCalls::inotify_add_watch(fd, path, mask);
  }
  int inotify_rm_watch(int fd, int watch) override {
    return fails() ? -1 : SystemCalls::inotify_rm_watch(fd, watch);
  }

 private:
  bool fails() {
    if (!armed || ++calls != failAt) return false;
    errno = error;
    return true;
  }
  int fail() {
    errno = error;
    return -1;
  }
};

// One host file as a request leaves it: its data and its sidecar, each absent or whole.
struct FileState {
  std::optional<Bytes> data;
  std::optional<Bytes> sidecar;
  bool operator==(const FileState&) const = default;
};
// Every file under the volumes, by path without ".lea"; temporaries are listed apart.
struct Snapshot {
  std::map<std::string, FileState> files;
  std::vector<std::string> temporaries;
};

Snapshot snapshotOf(const std::string& root) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    std::string path = fs::relative(entry.path(), root).string();
    std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name != ".opt4") {
      snapshot.temporaries.push_back(path);
      continue;
    }
    if (path.ends_with(".lea"))
      snapshot.files[path.substr(0, path.size() - 4)].sidecar = readFile(entry.path());
    else
      snapshot.files[path].data = readFile(entry.path());
  }
  return snapshot;
}

// One request of the script, or the unpacking of a disc image when frames is empty.
using Step = std::vector<Bytes>;

std::vector<Bytes> withData(std::vector<Bytes> frames, const std::string& data) {
  frames.push_back(bytesOf(data));
  return frames;
}

const std::vector<Step>& script() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    s.push_back(withData(req::osfile(0, ":0.$.NEW", {0x1900, 0x8023, 0, 5}), "new 1"));
    s.push_back(withData(req::osfile(0, ":0.$.OLD", {0x2000, 0x3000, 0, 12}), "new contents"));
    s.push_back(req::osfile(7, ":0.$.MADE", {0x10, 0x20, 0, 3}));
    s.push_back(req::osfindOpen(0x80, ":0.$.OUT"));
    s.push_back({{11, 160, 'x'}});
    s.push_back(withData(req::osgbpb(1, 160, 0x3000, 2, 1), "yz"));
    s.push_back({{9, 255, 160}});
    s.push_back(withData(req::osgbpb(1, 160, 0x3000, 3, 3), "end"));
    s.push_back(req::osfind(0, 160));
    s.push_back(req::osfindOpen(0xC0, ":0.$.UPD"));
    s.push_back({{11, 160, 'U'}});
    s.push_back(req::osfind(0, 160));
    s.push_back(req::osfile(6, ":0.$.DEL", {}));
    s.push_back({{134}, bytesOf(":0.$.REN"), bytesOf(":0.$.RENAMED")});
    s.push_back({{129}, bytesOf(":0.$.SRC"), bytesOf(":2.$.COPIED")});
    s.push_back({{128}, bytesOf(":0.$.ACC"), bytesOf("L")});
    s.push_back(req::osfile(1, ":0.$.ACC", {0x4000, 0x5000, 0, 0}));
    s.push_back({{41, 0, 4, 3}});
    s.push_back({});
    return s;
  }();
  return steps;
}

struct ScriptRun {
  std::vector<Snapshot> after;  // [0]: before the first step
  std::vector<bool> answered;   // the step answered without an error
  int calls = 0;                // calls made by the whole script
  int failedStep = -1;          // the step during which the failure was injected
};

// Runs the script on a fresh tree; checks happen from the step that met the failure on, and
// against the clean run's versions of each file.
class EveryCallFails : public testing::Test {
 protected:
  ScriptRun runScript(FailNth& calls, const ScriptRun* clean) {
    Rig rig;
    auto put = [&](const std::string& name, const std::string& data, uint32_t load) {
      writeFile(hostFile(rig, name), data);
      writeSidecar(hostFile(rig, name), load, load + 1, 0);
    };
    put("OLD", "old contents", 0x1900);
    put("UPD", "update me", 0x1100);
    put("DEL", "delete me", 1);
    put("REN", "rename me", 3);
    put("SRC", "copy me", 5);
    put("ACC", "access", 9);
    const std::string image = kDfsDir + "/bbasm-boot.ssd";
    rig.construct().useSystemCalls(calls);
    rig.startSession();
    ScriptRun run;
    run.after.push_back(snapshotOf(rig.volumesDir()));
    calls.armed = true;
    uint8_t handle = 0;  // the channel the last open gave
    for (size_t k = 0; k < script().size(); ++k) {
      const Step& step = script()[k];
      bool answered = false;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      if (step.empty()) {
        answered = rig.server().unpackDiscImage(image, "NEW");
      } else {
        // A request on the channel goes to the one the last open gave, and is not made when
        // that open failed, as the client would not make it.
        Step frames = step;
        uint8_t code = frames[0][0];
        bool onChannel = code == 11 || code == 12 || code == 9 || (code == 13 && frames[0][1] == 0);
        if (onChannel && handle == 0) {
          run.answered.push_back(false);
          testing::internal::GetCapturedStdout();
          testing::internal::GetCapturedStderr();
          continue;
        }
        if (code == 11) frames[0][1] = handle;
        if (code == 12) frames[1][0] = handle;
        if (code == 9 || (code == 13 && frames[0][1] == 0)) frames[0][2] = handle;
        std::vector<Reply> replies = rig.exchange(frames);
        if (code == 13 && frames[0][1] != 0)
          handle = replies.size() == 1 && replies[0].isByte() ? replies[0].byte() : 0;
        if (code == 13 && frames[0][1] == 0 && replies.size() == 1 && replies[0].isEmpty())
          handle = 0;
        answered = !replies.empty();
        for (const Reply& reply : replies) answered = answered && !reply.isError();
        // OSFILE's and OSFIND's "no such file" is no success either. (A lookup that the host
        // fails reads as a missing file; it changes nothing.)
        if ((code == 8 || code == 13) && answered && replies.back().isByte() &&
            replies.back().byte() == 0)
          answered = false;
      }
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      run.answered.push_back(answered);
      if (run.failedStep < 0 && calls.failAt > 0 && calls.calls >= calls.failAt)
        run.failedStep = static_cast<int>(k);
      if (clean == nullptr || run.failedStep >= 0) {
        run.after.push_back(snapshotOf(rig.volumesDir()));
        if (clean != nullptr) check(*clean, run, k);
      }
    }
    run.calls = calls.calls;
    return run;
  }

  void check(const ScriptRun& clean, const ScriptRun& run, size_t k) {
    const Snapshot& now = run.after.back();
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_TRUE(now.temporaries.empty()) << now.temporaries.front();
    std::map<std::string, bool> paths;
    for (const auto& [path, state] : now.files) paths[path] = true;
    for (const auto& [path, state] : clean.after[k + 1].files) paths[path] = true;
    for (const auto& [path, present] : paths) {
      FileState state = stateIn(now, path);
      // One of the versions the file had in the clean run so far, whole.
      bool known = false;
      for (size_t j = 0; j <= k + 1 && !known; ++j) known = stateIn(clean.after[j], path) == state;
      EXPECT_TRUE(known) << path << " holds a version it never had";
      ++filesVerified;
      // What a request that answered without an error changed has been changed.
      if (run.answered[k] && stateIn(clean.after[k], path) != stateIn(clean.after[k + 1], path)) {
        EXPECT_TRUE(state == stateIn(clean.after[k + 1], path))
            << path << ": step " << k << " answered success without its change";
      }
    }
  }

  // A sidecar whose file is gone (a delete whose second step failed) is no file: no request
  // shows or reads it.
  static FileState stateIn(const Snapshot& snapshot, const std::string& path) {
    auto found = snapshot.files.find(path);
    return found == snapshot.files.end() || !found->second.data ? FileState{} : found->second;
  }

  int failuresInjected = 0;
  long filesVerified = 0;
};

TEST_F(EveryCallFails, NoFailureIsASuccessAndNoFileIsLeftHalfWritten) {
  ASSERT_TRUE(dfsFolderPresent());
  FailNth none;
  ScriptRun clean = runScript(none, nullptr);
  ASSERT_GT(clean.calls, 0);
  for (size_t k = 0; k < script().size(); ++k)
    EXPECT_TRUE(clean.answered[k]) << "the clean run fails step " << k;
  for (int error : {EIO, ENOSPC}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails with " + std::to_string(error));
      FailNth calls;
      calls.failAt = n;
      calls.error = error;
      ScriptRun run = runScript(calls, &clean);
      if (run.failedStep < 0) break;
      ++failuresInjected;
      if (HasFailure()) return;
    }
  }
  std::printf("every call fails: %d failures injected, %ld files verified\n", failuresInjected,
              filesVerified);
}

// The batch that the volume tool makes of a command on a disc image, its reads and its one
// write-back through the host's files: whichever call fails, the image holds its old bytes or
// the new ones, a batch that reports success wrote the new ones, and no temporary is left.
TEST_F(EveryCallFails, ABatchOfAnImageLeavesItsOldBytesOrItsNewOnesWhole) {
  ASSERT_TRUE(dfsFolderPresent());
  TempDir dir;
  const std::string path = dir.path() + "/disc.ssd";
  const Bytes old = readFile(kDfsDir + "/bbasm-boot.ssd");
  // Returns whether every step succeeded; the image is left as the run wrote it.
  auto run = [&](FailNth& calls) {
    writeFile(path, old);
    host::SharedFiles files;
    volumes::SharedImages images;
    volumes::VolumeSettings settings;
    settings.files = &files;
    settings.images = &images;
    settings.calls = &calls;
    calls.armed = true;
    HostResult failed;
    std::shared_ptr<volumes::Volume> volume =
        volumes::readImageVolume(path, "disc", false, settings, failed);
    if (!volume || !volume->beginBatch()) return false;
    bool whole = true;
    for (const char* name : {"$.ONE", "$.TWO", "$.THREE"}) {
      volumes::VolumeFile file;
      bool infoFailed = false;
      const Bytes data = bytesOf(std::string(300, name[2]));
      whole = whole && volume->locate(0, name, file) &&
              volume->replace(file, FileInfo{0x1900, 0x8023, 0, 0}, data.data(),
                              static_cast<uint32_t>(data.size()), nullptr, infoFailed);
    }
    whole = whole && volume->setBootOption(0, 2) && volume->setTitle(0, "BATCHED");
    const bool committed = static_cast<bool>(volume->commitBatch());
    calls.armed = false;
    return whole && committed;
  };
  FailNth none;
  ASSERT_TRUE(run(none));
  const Bytes written = readFile(path);
  ASSERT_NE(written, old);
  int injected = 0;
  for (int error : {EIO, ENOSPC}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails with " + std::to_string(error));
      FailNth calls;
      calls.failAt = n;
      calls.error = error;
      const bool succeeded = run(calls);
      if (calls.calls < n) break;
      ++injected;
      const Bytes now = readFile(path);
      EXPECT_TRUE(now == old || now == written) << "a version the image never had";
      if (succeeded) {
        EXPECT_EQ(now, written) << "a success without its change";
      }
      for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(injected, 0);
}

// The volume tool's commands, each a step, on a tree of a volume and the operator's own files:
// a file got into a new file, over an old one and through a symbolic link, exported, a volume
// packed into a new image and over it, a volume made, and a real image unpacked onto it (not one
// a command before made, whose failure would change what it unpacks). Every file the tool
// writes goes through the calls, so every call that writes fails in turn as above: each file holds
// a version it had in the clean run, no temporary remains, and a command that ended with status
// 0 made its change. The checks are the requests' own, a step being a command.
class EveryCallOfTheToolFails : public EveryCallFails {
 protected:
  static const std::vector<std::vector<std::string>>& commands() {
    static const std::vector<std::vector<std::string>> steps = {
        {"get", "V", "$.A", "out/got"},
        {"get", "V:2", "$.B", "out/got"},
        {"get", "V", "$.A", "out/link"},
        {"export", "V", "out/exported"},
        {"pack", "V", "out/v.dsd"},
        {"pack", "V:0", "out/v.dsd", "--title", "RETITLED", "--force"},
        {"new", "U"},
        {"unpack", kDfsDir + "/bbasm-two-sides.dsd", "U", "--force"},
    };
    return steps;
  }

  ScriptRun runTool(FailNth& calls, const ScriptRun* clean) {
    TempDir dir;
    const std::string root = dir.path();
    const std::string volume = root + "/volumes/V";
    for (const char* drive : {"/0", "/2"}) fs::create_directories(volume + drive);
    writeFile(volume + "/0/_doA", std::string("the first file"));
    writeFile(volume + "/0/_doA.lea", wordsOf({0x1900, 0x8023, 0}));
    writeFile(volume + "/2/_doB", std::string("the file of drive 2"));
    writeFile(volume + "/2/_doB.lea", wordsOf({0x2000, 0x2000, 8}));
    fs::create_directories(root + "/out/exported");
    writeFile(root + "/out/target", std::string("old target"));
    fs::create_symlink("target", root + "/out/link");
    const fs::path saved = fs::current_path();
    fs::current_path(root);
    ScriptRun run;
    run.after.push_back(snapshotOf(root));
    calls.armed = true;
    for (size_t k = 0; k < commands().size(); ++k) {
      std::vector<std::string> args = {"--volumes", "volumes", "--quicky", "quicky"};
      args.insert(args.end(), commands()[k].begin(), commands()[k].end());
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const bool answered = oxbel::volume::run(args, calls) == 0;
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      run.answered.push_back(answered);
      if (run.failedStep < 0 && calls.failAt > 0 && calls.calls >= calls.failAt)
        run.failedStep = static_cast<int>(k);
      if (clean == nullptr || run.failedStep >= 0) {
        run.after.push_back(snapshotOf(root));
        if (clean != nullptr) check(*clean, run, k);
      }
    }
    fs::current_path(saved);
    run.calls = calls.calls;
    return run;
  }
};

TEST_F(EveryCallOfTheToolFails, NoFailureIsASuccessAndNoFileIsLeftHalfWritten) {
  ASSERT_TRUE(dfsFolderPresent());
  FailNth none;
  none.readsFail = false;
  ScriptRun clean = runTool(none, nullptr);
  ASSERT_GT(clean.calls, 0);
  for (size_t k = 0; k < commands().size(); ++k)
    EXPECT_TRUE(clean.answered[k]) << "the clean run fails command " << k;
  int failures = 0;
  for (int error : {EIO, ENOSPC}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails with " + std::to_string(error));
      FailNth calls;
      calls.failAt = n;
      calls.error = error;
      calls.readsFail = false;
      ScriptRun run = runTool(calls, &clean);
      if (run.failedStep < 0) break;
      ++failures;
      if (HasFailure()) return;
    }
  }
  std::printf("every call of the tool fails: %d failures injected\n", failures);
}

}  // namespace
}  // namespace oxbel::test
