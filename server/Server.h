// The file server: one object holding all server state, with its operations grouped by the
// subsystem folder that implements them. Everything that touches the host system goes through
// the pure virtual host operations of the host/ section, which MyServer implements.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Console.h"
#include "common/HostTypes.h"
#include "common/MakeString.h"
#include "common/Protocol.h"
#include "server/RequestLog.h"
#include "server/ServerSettings.h"
#include "server/Shared.h"

namespace oxbel {

enum ListKind { kListFiles = 0, kListDirectories = 1 };

// What a request was doing when the host failed; it decides the error reply (see failHost).
enum class HostStep {
  kRead,        // reading an existing file
  kChange,      // deleting or renaming an existing file, or writing its attributes
  kWrite,       // writing a file's content or metadata, which may create it
  kCopyInput,   // opening the source of a copy
  kCopyOutput,  // writing the destination of a copy
};

// One open file, held whole in memory.
struct Channel {
  std::string name;      // volume name, ":", file specification as the client sent it
  std::string hostPath;  // write-back target
  bool isOpen = false;
  std::vector<uint8_t> buffer;  // blocks * kChannelBlock bytes
  int32_t blocks = 0;
  int32_t mode = 0;  // osfind::kInput, kOutput or kUpdate
  int32_t attributes = 0;
  bool dirty = false;
  bool eofRead = false;
  uint32_t ptr = 0;
  uint32_t ext = 0;
  OpenFileClaim claim;  // the channel's entry in the registry of open files
};

constexpr uint32_t kChannelBlock = 16384;
constexpr uint32_t kTransferBufferSize = 65536;

class Link;

class Server {
 public:
  // The server works as settings say, answers the machine on link and tells the operator
  // through console; all three must outlive it.
  Server(const ServerSettings& settings, Link& link, Console& console);
  virtual ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // ---- server/: state, start-up, dispatch, session requests, error replies ---------------

  // Prepares the server; false when the quicky or the default volume is missing or invalid
  // (the reason has been reported).
  bool start();
  // The state that start() prepares before it looks at any volume: settings, buffers,
  // translation maps, text tables and options. For tools that work on volumes without serving.
  void prepare();
  // Receives one request frame, dispatches it and tidies up. A request whose client went away
  // is abandoned without a reply.
  void serveRequest();

  // What this server shares with the servers of other links, which counts it among its
  // servers; until shareWith is called, a context of its own. Set before start, for every server
  // before any serves; shared must outlive the server.
  void shareWith(SharedVolumes& shared);
  SharedVolumes& shared() { return *shared_; }
  // The link as the console and the request log name it.
  std::string linkName;

  // What the request being served has done so far, for the request log.
  RequestRecord requestRecord;
  // True while the request being served is logged.
  bool logging = false;
  // Records every request in requestRecord even when no log takes it, for a watcher that reads
  // the record after serveRequest (the web console). Set before serving.
  bool recordRequests = false;
  // Hands the request just served to the log.
  void logRequest(RequestLog& log);
  // Hands the requests logged so far to the log's writer, without waiting for the writing. The
  // serving loop calls it whenever its link is idle, and once at the end.
  void postRequestLog();
  // Returns once the requests logged so far are in the log's file, or when the program is to
  // stop, or after the log's stop time.
  void flushRequestLog();
  void noteRequestChannel(int channel);
  // Adds what the request names (a file specification, a text argument, a channel) to the
  // record of a logged request.
  void noteRequestObject(const std::string& text) {
    if (logging) requestRecord.noteObject(text);
  }

  int32_t clientVersion = 0;
  int32_t minClientVersion = 0;
  int32_t serverVersion = 0;
  int32_t fsNumber = 0;
  std::string hostSeparator;
  bool sessionStarted = false;
  int32_t firstChannel = 0;
  int32_t lastChannel = 0;
  int32_t currentDrive = 0;
  std::string currentDirectory;
  int32_t libraryDrive = 0;
  std::string libraryDirectory;

  uint32_t requestBufferSize = 0;
  uint32_t blockBufferSize = 0;
  uint32_t transferBufferSize = 0;
  std::unique_ptr<uint8_t[]> requestBuffer;
  std::unique_ptr<uint8_t[]> blockBuffer;
  std::unique_ptr<uint8_t[]> transferBuffer;
  uint8_t* controlBlock = nullptr;  // blockBuffer viewed as little-endian 32-bit words

  Make_String::Builder message;  // texts of problem reports and command output lines

  // Answering with an error. A handler that finds a problem answers with fail and returns; an
  // error reply is the request's only reply. Every helper that may answer with an error
  // returns bool, true exactly when it has sent the error reply, so that its caller returns at
  // once: "if (failIfLocked(info.attributes)) return;". Such a helper is named failIf<what it
  // refuses> when it only checks, <what it does>OrFail when it also does something, and
  // fail<what failed> when it always answers.

  // Sends the error reply of error; always true.
  bool fail(const AcornError& error);

  // The operator's console (server/Console.cpp). Lines about this server's link begin with its
  // name when nameLinkOnConsole has been called with true, as "tcp:127.0.0.1:5050: ".
  // Severity 0 writes every dirty channel back, reports the text as fatal and ends the program:
  // it never returns. Severity 1 reports the text to the operator as one error line and returns
  // false, so that a caller can report and fail in one statement. Other severities do nothing
  // and return false.
  bool reportProblem(int32_t severity, const std::string& text);
  // Kind 0: the text as one information line; other kinds are ignored.
  void showMessage(int32_t kind, const std::string& text);
  void nameLinkOnConsole(bool named) { consoleName_ = named ? linkName + ": " : std::string(); }
  // True once a fatal problem reported by this server has written back its channels.
  bool fatalWrittenBack() const { return fatalWrittenBack_.load(); }

  // Word i of controlBlock.
  uint32_t controlWord(int i) const;
  void setControlWord(int i, uint32_t value);

  // The session requests, in server/session.cpp.
  void openSession(int version);                                        // kOpenSession
  void restoreSession(int drive, char dir, int libDrive, char libDir);  // kRestoreSession
  void readSession();                                                   // kReadSession
  // The boot option of the current drive; drives above 7 use drive 0's.
  uint8_t currentBootOption() const;

  // ---- link/: the reply operations ---------------------------------------------------------

  bool requestWaiting();
  // Receives the next frame of the request; returns its full length.
  int receiveFrame(uint8_t* buffer, uint32_t capacity);
  void sendEmptyReply();
  void sendByteReply(uint8_t value);
  void sendDataReply(const uint8_t* data, uint32_t n);
  // An error text longer than 253 bytes is cut to 253 bytes.
  void sendErrorReply(uint8_t number, const char* text);
  // Sends outputText as one text reply.
  void sendTextReply();

  // ---- host/: the host operations -----------------------------------------------------------
  // What the server needs of the host system. MyServer (server/MyServer.cpp) implements them on
  // Linux over the host files of host/HostFiles.h, which make their system calls through
  // host/SystemCalls.h, which a test can replace, and keep the names of the directories they
  // look in in host/NameIndex.h.
  // Paths are complete host paths composed by the server with hostSeparator. No file operation
  // throws, and none reports through errno: a failure's reason travels in the HostResult it
  // returns. None of them sends a reply to the client; the caller answers (failHost maps a
  // failure to its error reply). replaceHostFile and setFileInfo replace a file atomically:
  // whenever the process or the machine stops, the host holds the old file or the new one,
  // whole, and never a half-written one.

  // True exactly when something exists at path (a directory too); info then gets the length
  // (0 for a directory, 0xFFFFFFFF for a file too long for 32 bits) and the sidecar's load, exec
  // and attributes, or load and exec kUnknown and attributes 0 when there is no whole sidecar.
  // False when nothing can be found at path, for whatever reason; info is then unspecified.
  // Never changes anything on the host.
  virtual bool getFileInfo(const std::string& path, FileInfo& info) = 0;
  // Stores load, exec and attributes in the sidecar of path (length is ignored), replacing the
  // sidecar atomically; an existing sidecar spelt in another letter case is the one replaced.
  // On failure the old sidecar, or its absence, stays as it was. Never touches the file itself,
  // and does not check that it exists.
  virtual HostResult setFileInfo(const std::string& path, const FileInfo& info) = 0;
  // Opens path with mode "rb" or "wb" (which truncates or creates it) and sets file to the
  // stream, which the caller closes. On failure file is null and nothing was created; a
  // directory is never opened (EISDIR), nor anything else but a regular file (kNotRegularFile),
  // and the open never waits (for the other end of a FIFO). A stream of "wb" writes in place:
  // it is not atomic, so callers use it only for a file they remove again when writing fails.
  virtual HostResult openHostFile(const std::string& path, const char* mode, std::FILE*& file) = 0;
  // Removes the file (or an empty directory) at path and then its sidecar; a missing sidecar is
  // no failure. On failure of the first step nothing has changed; of the second, the file is
  // gone and a sidecar remains. Never removes a directory that holds anything.
  virtual HostResult removeHostFile(const std::string& path) = 0;
  // Renames the file and then its sidecar; an existing target is replaced (callers that must not
  // overwrite check first). A file without a sidecar does not take over the metadata a sidecar
  // of the new name still holds: that sidecar is removed. On failure of the first step nothing
  // has changed; of the second, the file is given its old name back, so that it keeps its
  // metadata (a target it replaced stays replaced).
  virtual HostResult renameHostFile(const std::string& oldPath, const std::string& newPath) = 0;
  // Creates one directory; fails (EEXIST) when something exists at path. Never makes parents.
  virtual HostResult makeDirectory(const std::string& path) = 0;
  // Calls addListingEntry once per entry of kind: files (sidecars excepted), with their
  // information, or directories; names beginning with "." are hidden, symbolic links count as
  // what they point to. A directory that cannot be read gives no entries. Never changes
  // anything on the host.
  virtual void listDirectory(ListKind kind, const std::string& dir) = 0;
  // Deletes everything inside dir that a listing shows, subdirectories with their contents; dir
  // itself stays. Stops at the first entry it cannot remove and fails then; a missing dir holds
  // nothing and is no failure. Never follows a symbolic link out of the tree.
  virtual HostResult removeTree(const std::string& dir) = 0;

  // Host operations of the Linux host beyond those above.

  // When dir holds no entry named exactly name but one that equals it ignoring ASCII letter
  // case, sets actual to that entry's name (the first in byte order of several) and returns
  // true; otherwise false, and actual is unchanged, also when dir cannot be read. name is one
  // entry's name. The cost does not grow with the size of dir: its names are kept in an index,
  // read on first use and kept true against every change. Never changes anything on the host.
  virtual bool matchHostName(const std::string& dir, const std::string& name,
                             std::string& actual) = 0;
  // Replaces the file at path atomically with length bytes: from data, or zeros when data is
  // null, or from the stream source (to its end) when that is not null. Success only once the
  // new file has its name (and, unless the sync is deferred, has reached the disc). On failure
  // the host holds the old file, or none when there was none, whole; the temporary is gone.
  // Never touches the sidecar.
  virtual HostResult replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                                     std::FILE* source = nullptr) = 0;
  // Replaces the file at path with its content (as replaceHostFile takes it) and its load, exec
  // and attributes (as setFileInfo stores them) in one change: for a file of a directory the
  // content and then the sidecar, for a file of an image one rewrite of the image. infoFailed
  // tells which failed: false, the content, and nothing has changed; true, the metadata, after
  // which the old content has been put back, or a file this call made has been removed again,
  // so that no file is left with new data under old metadata.
  virtual HostResult replaceHostFileWithInfo(const std::string& path, const FileInfo& info,
                                             const uint8_t* data, uint32_t length,
                                             std::FILE* source, bool& infoFailed) = 0;
  // Holds the host file at path, its data and its metadata, against the servers of the other
  // links until the hold goes (see HostFileHolds): for reading, shared with other readers; for
  // changing, alone. Reading both under a hold, or changing both, sees or leaves the two of one
  // version. getFileInfo, setFileInfo, replaceHostFileWithInfo, removeHostFile and
  // renameHostFile hold the file themselves; a caller holds it across several of them. A file
  // of an image volume needs no hold (each change is one rewrite of the image): its hold is
  // empty. Nothing is to be sent on the link while a hold lasts.
  // The file a whole rewrite meant for path reaches: a symbolic link that is served leads it
  // to the file the link points at, replaced in its own directory while the link stays; any
  // other path is rewritten itself.
  virtual std::string hostWriteTarget(const std::string& path) = 0;
  virtual HostFileHold holdHostFile(const std::string& path, FileHold kind) = 0;
  // Sets stamp from the file at path; false when nothing can be found there. Never changes
  // anything on the host.
  virtual bool getFileStamp(const std::string& path, FileStamp& stamp) = 0;
  // Removes the temporary files that an interrupted replaceHostFile left in dir; anything it
  // cannot remove stays. Never removes any other file.
  virtual void removeStaleTemporaries(const std::string& dir) = 0;
  // While deferred, replaced files are not forced to the disc one by one (they are still
  // replaced atomically); ending the deferral forces everything written meanwhile to the disc
  // at once. For bulk work such as unpacking a disc image. Reports nothing.
  virtual void setDeferredSync(bool deferred) = 0;
  // True when the host can hold a file at path with its metadata: the name of the file and the
  // name of the sidecar that keeps its metadata both fit the host's limit.
  virtual bool canHoldMetadata(const std::string& path) = 0;

  // ---- names/: file specifications, translation, listings, volumes, whole-file access -------

  std::string outputText;  // the text a command builds, lines ending in CR LF

  void splitFileSpec(const std::string& spec, int& drive, std::string& dir, std::string& name);
  static bool wildcardMatch(const uint8_t* pattern, const uint8_t* name);
  static bool isTerminator(uint8_t byte) { return static_cast<int8_t>(byte) <= 31; }
  static void cutAtTerminator(uint8_t* buffer);
  static uint8_t* trimSpaces(uint8_t* buffer);
  static uint8_t* unquote(uint8_t* buffer);
  void receiveTextArgument(std::string& text);
  void clearOutput();
  void appendOutput(const std::string& s);
  void appendOutputLine(const std::string& s);

  // The host name of an Acorn name, and the Acorn name of a host name, under the volume's
  // scheme fnTrans (volumes/Translation.h).
  std::string acornToHostName(const std::string& name);
  std::string hostToAcornName(const std::string& hostName);
  // The host path of a canonical file specification; empty when the translated host name
  // could reach outside its drive directory ("/", NUL, "." or ".."). A name under which a host
  // file that the translation did not name is listed (see hostToAcornName) gives that file's
  // path when no host file has the translated name.
  std::string hostPathOf(const std::string& spec);
  // Receives the next frame as a file specification; hostPath is empty when the name is
  // refused (see hostPathOf).
  void receiveFileSpec(std::string& spec, std::string& hostPath);
  // Sends 204 "Bad filename" and returns true when hostPath is empty (a refused name).
  bool failIfBadName(const std::string& hostPath);
  // Sends 204 "Bad filename" and returns true when the host could not keep the metadata of a
  // file at hostPath (see canHoldMetadata); every request that makes a file asks first.
  bool failIfNoRoomForMetadata(const std::string& hostPath);

  std::vector<DirEntry> listing;
  int listKind = 0;
  std::string listPattern;
  int listMatching(int kind, const std::string& dir, const std::string& pattern);
  void addListingEntry(DirEntry& entry);

  std::string volumesPath;
  std::string defaultVolumeName;
  std::string quickyPath;
  std::string quickyVolumeName;
  std::string currentVolumeName;
  uint32_t driveMask = 0;
  uint8_t bootOptions[8] = {};
  uint8_t fnTrans = 1;
  uint8_t fnTransMin = 1;
  uint8_t fnTransMax = 1;
  uint8_t fnTransDefault = 1;
  uint8_t fnTransUnpack = 1;

  std::string volumePath(const std::string& name);
  std::string fnTransPath(const std::string& name);
  std::string bootOptPath(const std::string& name);
  std::string drivePath(int drive);
  bool mountVolume(const std::string& requested, bool checkOnly);
  bool selectVolume(const std::string& name);

  bool hostFileExists(const std::string& path);
  uint32_t hostFileLength(const std::string& path);
  // Up to max bytes of the file; kUnknown when it cannot be opened.
  uint32_t readHostFile(const std::string& path, uint8_t* buffer, uint32_t max);
  // The whole file, read to its end from one open stream, so that its length and its bytes are
  // of one version of the file whatever replaces it meanwhile. More than max bytes fail with
  // EFBIG; bytes is then unspecified.
  HostResult readWholeHostFile(const std::string& path, std::vector<uint8_t>& bytes,
                               uint32_t max = kMaxFileSize);
  // Reads the file's metadata and its whole data under one hold, so that both are of one save
  // of it; info.length is then the length of the bytes read. False when nothing is found at
  // path. read is the outcome of reading the data; a file larger than a frame can carry is not
  // read and fails with EFBIG, info.length giving its length.
  bool readFileWithInfo(const std::string& path, FileInfo& info, std::vector<uint8_t>& bytes,
                        HostResult& read);
  // Replaces the file whole (see replaceHostFile). On failure the operator is told the path
  // and the system's reason.
  HostResult writeHostFile(const std::string& path, const uint8_t* data, uint32_t length);
  HostResult createZeroFile(const std::string& path, uint32_t length);
  // The one mapping from a host failure to its error reply, sent here; always true. A refusal
  // gives its own reply. The source
  // of a copy: 214 "Can't open input file". Writing (and the output of a copy): 204 "Bad
  // filename" when the host cannot hold a file of that name. The output of a copy: 214 "Can't
  // open output file" when it cannot be created at all (its directory is missing or refuses new
  // files, or a directory holds its name). Anything else: 199 "Disc error".
  bool failHost(HostResult result, HostStep step = HostStep::kWrite);
  // The mode of a channel open on the host file at hostPath, under whatever name; 0 when none.
  int openModeOf(const std::string& hostPath);
  bool isHostFileOpen(const std::string& hostPath);
  bool failIfExists(const std::string& path);
  bool getInfoOrFail(const std::string& path, FileInfo& info);

  // ---- files/: channels and the MOS file requests ---------------------------------------------

  Channel channels[256];

  bool findChannelOrFail(int handle, Channel*& channel);
  bool failIfReadOnly(int mode);
  static bool isLocked(uint32_t attributes) { return (attributes & kLockBit) != 0; }
  bool failIfLocked(uint32_t attributes);
  bool failIfOpen(bool open);
  bool failIfTooBig(uint32_t length);
  bool setExtentOrFail(Channel& channel, uint32_t extent);
  bool setPointerOrFail(Channel& channel, uint32_t pointer);
  uint8_t* ensureTransfer(uint32_t n);
  void shrinkTransfer();
  // Writes a dirty channel back to its host file. On failure (the operator has been told) the
  // channel stays dirty.
  HostResult writeBack(Channel& channel);
  // Writes back every dirty channel; used on every way out of the program.
  void writeBackAllChannels();
  bool failIfCannotOverwrite(const std::string& hostPath);

  // The MOS file requests, each in the file named after it; a is the function code.
  void doOSFILE(int a);                  // kOSFILE: files/osfile.cpp
  void doOSARGS(int a, int handle);      // kOSARGS: files/osargs.cpp
  void doOSBGET(int handle);             // kOSBGET: files/osbget.cpp
  void doOSBPUT(int handle, int value);  // kOSBPUT: files/osbput.cpp
  void doOSGBPB(int a);                  // kOSGBPB: files/osgbpb.cpp
  void doOSFIND(int a, int handle);      // kOSFIND: files/osfind.cpp
  void doOSFSC(int a, int x, int y);     // kOSFSC: files/osfsc.cpp

  // ---- commands/: server-side star commands and their text tables ---------------------------

  std::map<int32_t, const char*> errorTexts;
  std::map<int32_t, const char*> commandSyntaxes;

  void fillTextTables();
  // The text of key in table; the empty text for a key without an entry.
  static std::string lookUpText(const std::map<int32_t, const char*>& table, int32_t key);
  void commandList(int selector);           // kCommandList: commands/commandlist.cpp
  void errorText(int number, int command);  // kErrorText: commands/errortext.cpp
  // What a command does with one file of the walk: the file's listing entry and the host
  // path of its drive directory; false ends the walk.
  using MatchAction = std::function<bool(const DirEntry& entry, const std::string& directory)>;
  // Calls action for each file of the drive directory that matches specification, in listing
  // order; the number of files that matched. None: 214 "Not found" has been sent and the result
  // is 0. Actions must not list again (commands/WildcardWalk.cpp).
  int forEachMatch(const std::string& specification, const MatchAction& action);
  // Adds the INFO line of a listed file to outputText (commands/info.cpp).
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

  // ---- image/: disc images served as volumes ------------------------------------------------
  // A file NAME.ssd or NAME.dsd (letter case ignored) directly in the volumes directory is the
  // volume NAME. Mounted, it looks to the rest of the server like a directory volume at the
  // image's own path: its drive directories are IMAGE/0 and IMAGE/2, its boot options IMAGE/
  // BootOpt, and the host name of a file is its Acorn name without the "." (scheme
  // names::kVerbatim). MyServer hands every host operation on a path below the image to the image
  // operations here, which serve it from its volumes::ImageVolume: the image held in memory,
  // rewritten whole, atomically, on every change, and read again before the next operation
  // on it when another program changed it.

  // How the image volume reaches the host and the console: through this server.
  std::shared_ptr<volumes::ImageHost> imageHost;
  std::shared_ptr<volumes::ImageVolume> mountedImage;  // null for a directory volume

  // The image volumes whose names match pattern, in name order: volume name, host file name.
  std::vector<std::pair<std::string, std::string>> listImageVolumes(const std::string& pattern);
  // mountVolume for an image volume: false when no image matches or it cannot be read.
  bool mountImage(const std::string& requested, bool checkOnly);
  // Mounts the image file at path, wherever it is, as the volume name.
  bool mountImageFile(const std::string& path, const std::string& name, bool doubleSided,
                      bool checkOnly);
  // Reports each directory volume that an image of the same name stands beside.
  void reportVolumeClashes();
  // The mounted image's host file, or empty.
  std::string imagePath() const;
  // True when path is the mounted image's own path or lies below it.
  bool isImagePath(const std::string& path) const;
  // How a console line names the host file at path: the path itself, or for a path below the
  // mounted image, which does not exist on the host, the image file and the Acorn name
  // ("volumes/IRQ.ssd, :0.$.NOTES").
  std::string describeHostPath(const std::string& path) const;
  // The host operations for paths that isImagePath accepts, with their contracts.
  bool imageFileInfo(const std::string& path, FileInfo& info);
  HostResult imageSetFileInfo(const std::string& path, const FileInfo& info);
  HostResult imageOpenFile(const std::string& path, const char* mode, std::FILE*& file);
  HostResult imageReadWhole(const std::string& path, std::vector<uint8_t>& bytes, uint32_t max);
  HostResult imageRemoveFile(const std::string& path);
  HostResult imageRenameFile(const std::string& oldPath, const std::string& newPath);
  void imageListDirectory(ListKind kind, const std::string& dir);
  bool imageMatchName(const std::string& dir, const std::string& name, std::string& actual);
  HostResult imageReplaceFile(const std::string& path, const uint8_t* data, uint32_t length,
                              std::FILE* source);
  HostResult imageReplaceFileWithInfo(const std::string& path, const FileInfo& info,
                                      const uint8_t* data, uint32_t length, std::FILE* source);
  // Sets the boot option of the drive's side of the mounted image, which every drive of the
  // side then has.
  HostResult setImageBootOption(int drive, uint8_t option);
  // Ends a request's changes: the next change moves the cycle numbers on again.
  void imageReplied();

  // ---- unpack/: the disc image unpacker ------------------------------------------------------

  // Unpacks an Acorn DFS disc image into a volume; false when a problem was reported.
  bool unpackDiscImage(const std::string& image, const std::string& volume);

 private:
  const ServerSettings& settings_;
  Link& link_;
  Console& console_;
  std::string consoleName_;
  bool reportingFatal_ = false;
  std::atomic<bool> fatalWrittenBack_{false};
  // This server's queue in the request log, once it has logged to a file; of logQueueLog_.
  std::shared_ptr<RequestLog::Queue> logQueue_;
  RequestLog* logQueueLog_ = nullptr;
  std::string logQueueName_;  // the link name logQueue_ was opened for
  SharedVolumes ownShared_;
  SharedVolumes* shared_ = &ownShared_;
};

}  // namespace oxbel
