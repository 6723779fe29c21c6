// The file server: one per link, holding that machine's Session (server/Session.h), with its
// request handlers grouped by the folder that implements them. It holds its parts: the Link it
// answers on, the Console it tells the operator through, and the session's mounted Volume
// (volumes/Volume.h), through which every file the machine names is reached. The program, the
// tools and the tests use its public part; the request handlers are private, reached through the
// dispatch table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "common/MakeString.h"
#include "common/OperatorConsole.h"
#include "common/Protocol.h"
#include "server/RequestLog.h"
#include "server/ServerSettings.h"
#include "server/Session.h"
#include "server/Shared.h"
#include "volumes/Volume.h"
#include "volumes/Volumes.h"

namespace oxbel {

// What a request was doing when the host failed; it decides the error reply (see failHost).
enum class HostStep {
  kRead,        // reading an existing file
  kChange,      // deleting or renaming an existing file, or writing its attributes
  kWrite,       // writing a file's content or metadata, which may create it
  kCopyInput,   // opening the source of a copy
  kCopyOutput,  // writing the destination of a copy
};

constexpr uint32_t kTransferBufferSize = 65536;

class Link;

class Server {
 public:
  // The server works as settings say, answers the machine on link and tells the operator
  // through console; all three must outlive it. The session's link name is the link's
  // description.
  Server(const ServerSettings& settings, Link& link, Console& console = standardConsole());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // ---- server/: state, start-up, dispatch, session requests, error replies ---------------

  // Prepares the server; false when the quicky or the default volume is missing or invalid
  // (the reason has been reported).
  bool start();
  // The state that start() prepares before it looks at any volume: buffers, channels, text
  // tables. For tools that work on volumes without serving.
  void prepare();
  // Receives one request frame, dispatches it and tidies up. A request whose client went away
  // is abandoned without a reply. The request is recorded when a log takes it, or when record
  // is set (for a watcher of the requests, the web console): its record is then returned, valid
  // until the next request; otherwise null. logName, when not empty, is the name the log gives
  // the link for this request instead of the session's (the web console names each browser).
  const RequestRecord* serveRequest(bool record = false, const std::string& logName = {});

  // The session of this server's link, as the requests have left it.
  const Session& session() const { return session_; }

  // What this server shares with the servers of other links, which counts it among its
  // servers; until shareWith is called, a context of its own. Set before start, for every server
  // before any serves; shared must outlive the server.
  void shareWith(SharedVolumes& shared);
  SharedVolumes& shared() { return *shared_; }

  // Hands record, of a request that came by no frame (a change made on the web console), to
  // the log under logName when requests are logged; its time taken is set either way.
  void logRequest(RequestRecord& record, const std::string& logName);
  // Hands the requests logged so far to the log's writer, without waiting for the writing. The
  // serving loop calls it whenever its link is idle, and once at the end.
  void postRequestLog();
  // Returns once the requests logged so far are in the log's file, or when the program is to
  // stop, or after the log's stop time.
  void flushRequestLog();
  void noteRequestChannel(int channel);

  // Answering with an error. A handler that finds a problem answers with fail and returns; an
  // error reply is the request's only reply. Every helper that may answer with an error
  // returns bool, true exactly when it has sent the error reply, so that its caller returns at
  // once: "if (failIfLocked(info.attributes)) return;". Such a helper is named failIf<what it
  // refuses> when it only checks, <what it does>OrFail when it also does something, and
  // fail<what failed> when it always answers.

  // Sends the error reply of error; always true.
  bool fail(const AcornError& error);

  // The operator's console (server/ServerConsole.cpp). Lines about this server's link begin with
  // its name when nameLinkOnConsole has been called with true, as "tcp:127.0.0.1:5050: ".
  // Severity 0 writes every dirty channel back, reports the text as fatal and ends the program:
  // it never returns. Severity 1 reports the text to the operator as one error line and returns
  // false, so that a caller can report and fail in one statement. Other severities do nothing
  // and return false.
  bool reportProblem(int32_t severity, const std::string& text);
  // Kind 0: the text as one information line; other kinds are ignored.
  void showMessage(int32_t kind, const std::string& text);
  void nameLinkOnConsole(bool named) {
    consoleName_ = named ? session_.linkName + ": " : std::string();
  }
  // True once a fatal problem reported by this server has written back its channels.
  bool fatalWrittenBack() const { return fatalWrittenBack_.load(); }

  // The session requests, in server/session.cpp. openSession is also how a server that no BBC
  // drives (the web console's) opens its session.
  void openSession(int version);  // kOpenSession
  // The boot option of the current drive; drives above 7 use drive 0's.
  uint8_t currentBootOption() const;

  // ---- link/: the frame readers and the reply operations ------------------------------------

  bool requestWaiting();
  // Receives the next frame of the request into buffer; returns its full length.
  int receiveFrame(uint8_t* buffer, uint32_t capacity);
  // Receives the next frame of the request into the control block at offset, after clearing the
  // block's first 16 bytes; returns the frame's full length. Its words are then controlWord(i),
  // its bytes controlByte(i), both counted from the block's start.
  int receiveControlBlock(uint32_t offset = 0);
  uint32_t controlWord(int i) const;
  uint8_t controlByte(int i) const;
  // Receives the next frame of the request and keeps none of it.
  void skipFrame();
  void sendEmptyReply();
  void sendByteReply(uint8_t value);
  void sendDataReply(const uint8_t* data, uint32_t n);
  // An error text longer than 253 bytes is cut to 253 bytes.
  void sendErrorReply(uint8_t number, const char* text);
  // Sends the output a command built (appendOutput) as one text reply.
  void sendTextReply();

  // ---- volumes/: the mounted volume ---------------------------------------------------------
  // Every file the machine names is reached through the mounted volume, a directory volume or
  // a disc image, chosen when it is mounted; the handlers never ask which kind it is.

  // What opening a volume needs: the settings' directories and what the links share.
  const volumes::VolumeSettings& volumeSettings();
  // The system calls the volumes and the host files make from now on, for the volumes mounted
  // afterwards; calls must outlive the server.
  void useSystemCalls(SystemCalls& calls);
  // Every volume mounted from now on is the one wrap makes of it (a test's forwarding volume
  // that fails chosen calls); none when wrap is empty.
  using VolumeWrapper =
      std::function<std::shared_ptr<volumes::Volume>(std::shared_ptr<volumes::Volume>)>;
  void wrapVolumes(VolumeWrapper wrap) { wrapVolume_ = std::move(wrap); }
  // The host's files as the mounted volumes see them, for the work on host files that is no
  // volume's: unpacking an image into a volume directory.
  host::HostFiles& hostFiles();
  // Defers the sync of replaced files (see Volume::setDeferredSync) on the mounted volume and
  // the host's files, for bulk work; ending it syncs what was written meanwhile.
  void setDeferredSync(bool deferred);

  // ---- names/: file specifications, the files they name, listings, mounting, file checks ----

  void splitFileSpec(const std::string& spec, int& drive, std::string& dir, std::string& name);
  // The output a command builds for sendTextReply, lines ending in CR LF.
  void clearOutput();
  void appendOutput(const std::string& s);
  void appendOutputLine(const std::string& s);

  // The file of a canonical file specification in the mounted volume; its identity is empty
  // when the volume refuses the name (it could reach outside its drive on the host).
  volumes::VolumeFile fileOf(const std::string& spec);
  // Receives the next frame as a file specification and resolves it (see fileOf).
  void receiveFileSpec(std::string& spec, volumes::VolumeFile& file);
  // Sends 204 "Bad filename" and returns true when the volume refused the name.
  bool failIfBadName(const volumes::VolumeFile& file);
  // The files of drive of the mounted volume whose Acorn names match pattern, in name order.
  std::vector<DirEntry> listMatching(int drive, const std::string& pattern);

  // The host directory of a volume directory of that name (the quicky volume's in the quicky
  // path).
  std::string volumePath(const std::string& name);
  bool selectVolume(const std::string& name);
  // Mounts volume, whatever it is (a disc image given by its path, a test's volume).
  void mount(std::shared_ptr<volumes::Volume> mounted);

  // Replaces the file's data whole on volume (see Volume::write). On failure the operator is
  // told the file and the system's reason.
  HostResult writeFile(volumes::Volume& on, const volumes::VolumeFile& file, const uint8_t* data,
                       uint32_t length);
  // How console lines name a file of the mounted volume.
  std::string describe(const volumes::VolumeFile& file) const {
    return session_.volume->describe(file);
  }
  // The one mapping from a host failure to its error reply, sent here; always true. A refusal
  // gives its own reply. The source
  // of a copy: 214 "Can't open input file". Writing (and the output of a copy): 204 "Bad
  // filename" when the host cannot hold a file of that name. The output of a copy: 214 "Can't
  // open output file" when it cannot be created at all (its directory is missing or refuses new
  // files, or a directory holds its name). Anything else: 199 "Disc error".
  bool failHost(HostResult result, HostStep step = HostStep::kWrite);
  // The mode of a channel open on the file, under whatever name, on any machine; 0 when none.
  int openModeOf(const volumes::VolumeFile& file);
  bool isFileOpen(const volumes::VolumeFile& file);
  bool failIfExists(const volumes::VolumeFile& file);
  bool getInfoOrFail(const volumes::VolumeFile& file, FileInfo& info);

  // ---- files/: channels and the MOS file requests ---------------------------------------------

  bool findChannelOrFail(int handle, Channel*& channel);
  bool failIfReadOnly(int mode);
  static bool isLocked(uint32_t attributes) { return (attributes & kLockBit) != 0; }
  bool failIfLocked(uint32_t attributes);
  bool setExtentOrFail(Channel& channel, uint32_t extent);
  bool setPointerOrFail(Channel& channel, uint32_t pointer);
  // The transfer buffer with room for n bytes; it grows for a large transfer and shrinks back
  // after the request.
  uint8_t* ensureTransfer(uint32_t n);
  uint32_t transferSize() const { return transferBufferSize_; }
  // Writes back every dirty channel; used on every way out of the program.
  void writeBackAllChannels();

  // ---- unpack/: the disc image unpacker ------------------------------------------------------

  // Unpacks an Acorn DFS disc image into a volume; false when a problem was reported.
  bool unpackDiscImage(const std::string& image, const std::string& volume);

 private:
  // The request handlers: the dispatch table (server/Server.cpp) calls them.
  struct Dispatch;

  // ---- server/ ----
  void restoreSession(int drive, char dir, int libDrive, char libDir);  // kRestoreSession
  void readSession();                                                   // kReadSession
  // Ends a request's changes on every volume it may have changed (see Volume::endRequest).
  void endRequest();
  // Hands the request just served, recorded in record, to log under logName.
  void logRequest(RequestLog& log, RequestRecord& record, const std::string& logName);
  void shrinkTransfer();
  // Adds what the request names (a file specification, a text argument, a channel) to the
  // record of a logged request.
  void noteRequestObject(const std::string& text) {
    if (logging_) requestRecord_.noteObject(text);
  }

  // ---- names/ ----
  // Receives the next frame as a text argument (see names/TextArguments.h).
  void receiveTextArgument(std::string& text);
  // Sends 204 "Bad filename" and returns true when the volume cannot make the file with its
  // metadata (see Volume::canHold); every request that makes a file asks first.
  bool failIfNoRoomForMetadata(const volumes::VolumeFile& file);
  // Mounts the volume that requested names (see volumes::openVolumeNamed); false when there is
  // none, and the mounted volume stays. With checkOnly only looks.
  bool mountVolume(const std::string& requested, bool checkOnly);

  // ---- files/ ----
  bool failIfOpen(bool open);
  bool failIfTooBig(uint32_t length);
  // Writes a dirty channel back to its file. On failure (the operator has been told) the
  // channel stays dirty.
  HostResult writeBack(Channel& channel);
  // Writes back every dirty channel of handle (0: all channels), closing each one written when
  // close is set, and answers: the empty reply, or the reply of failHost for the first channel
  // that could not be written back (it stays open and dirty; the others are still dealt with).
  void writeBackChannels(int handle, bool close);
  bool failIfCannotOverwrite(const volumes::VolumeFile& file);
  // The MOS file requests, each in the file named after it; a is the function code.
  void doOSFILE(int a);                  // kOSFILE: files/osfile.cpp
  void doOSARGS(int a, int handle);      // kOSARGS: files/osargs.cpp
  void doOSBGET(int handle);             // kOSBGET: files/osbget.cpp
  void doOSBPUT(int handle, int value);  // kOSBPUT: files/osbput.cpp
  void doOSGBPB(int a);                  // kOSGBPB: files/osgbpb.cpp
  void doOSFIND(int a, int handle);      // kOSFIND: files/osfind.cpp
  void doOSFSC(int a, int x, int y);     // kOSFSC: files/osfsc.cpp

  // ---- commands/: server-side star commands and their text tables ----
  void fillTextTables();
  // The text of key in table; the empty text for a key without an entry.
  static std::string lookUpText(const std::map<int32_t, const char*>& table, int32_t key);
  void commandList(int selector);           // kCommandList: commands/commandlist.cpp
  void errorText(int number, int command);  // kErrorText: commands/errortext.cpp
  // What a command does with one file of the walk: the file's listing entry and the file;
  // false ends the walk.
  using MatchAction = std::function<bool(const DirEntry& entry, const volumes::VolumeFile& file)>;
  // Calls action for each file of the drive directory that matches specification, in listing
  // order; the number of files that matched. None: 214 "Not found" has been sent and the result
  // is 0. Actions must not list again (commands/WildcardWalk.cpp).
  int forEachMatch(const std::string& specification, const MatchAction& action);
  // Adds the INFO line of a listed file to the output (commands/info.cpp).
  void appendInfoLine(const DirEntry& entry);
  // The star commands, each in the file named after it.
  void commandAccess();                 // kAccess: commands/access.cpp
  void commandCopy();                   // kCopy: commands/copy.cpp
  void commandCount();                  // kCount: commands/count.cpp
  void commandEx(int drive, char dir);  // kEx: commands/ex.cpp
  void commandInfo();                   // kInfo: commands/info.cpp
  void commandOpen();                   // kOpen: commands/open.cpp
  void commandRename();                 // kRename: commands/rename.cpp
  void commandVol();                    // kVol: commands/vol.cpp
  void commandVols();                   // kVols: commands/vols.cpp

  // The name of the quicky volume, and the separator of host paths.
  static constexpr char kQuickyVolumeName[] = "_";
  static constexpr char kHostSeparator[] = "/";

  const ServerSettings& settings_;
  Link& link_;
  Console& console_;
  Session session_;

  // The buffers the frames are read into and the replies built in.
  static constexpr uint32_t kRequestBufferSize = 256;
  static constexpr uint32_t kBlockBufferSize = 1024;
  std::unique_ptr<uint8_t[]> requestBuffer_;
  std::unique_ptr<uint8_t[]> blockBuffer_;  // also the control block, little-endian words
  std::unique_ptr<uint8_t[]> transferBuffer_;
  uint32_t transferBufferSize_ = 0;

  std::string outputText_;        // the text a command builds, lines ending in CR LF
  Make_String::Builder message_;  // texts of problem reports and command output lines
  std::map<int32_t, const char*> errorTexts_;
  std::map<int32_t, const char*> commandSyntaxes_;

  // What the request being served has done so far, for the request log; logging_ while the
  // request being served is recorded.
  RequestRecord requestRecord_;
  bool logging_ = false;

  std::string consoleName_;
  bool reportingFatal_ = false;
  std::atomic<bool> fatalWrittenBack_{false};
  // This server's queue in the request log, once it has logged to a file; of logQueueLog_.
  std::shared_ptr<RequestLog::Queue> logQueue_;
  RequestLog* logQueueLog_ = nullptr;
  std::string logQueueName_;  // the link name logQueue_ was opened for
  SharedVolumes ownShared_;
  SharedVolumes* shared_ = &ownShared_;
  // Tells the operator, through this server, what happens beneath its volumes.
  class Events : public volumes::VolumeEvents {
   public:
    explicit Events(Server& server) : server_(server) {}
    void problem(const std::string& text) override;
    void message(const std::string& text) override;
    void changedElsewhere(const std::string& imagePath) override;

   private:
    Server& server_;
  };
  Events events_{*this};
  volumes::VolumeSettings volumeSettings_;
  VolumeWrapper wrapVolume_;
  SystemCalls* calls_ = nullptr;
  std::unique_ptr<host::HostFiles> hostFiles_;
};

}  // namespace oxbel
