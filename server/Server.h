// The file server: one object holding all server state, with its operations grouped by the
// subsystem folder that implements them. Everything that touches the host system goes through
// the pure virtual host operations of the host/ section, which MyServer implements.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MakeString.h"

namespace oxbel {

// Metadata of one host file. Multi-byte values on the link and in the sidecar are little-endian.
struct FileInfo {
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t length = 0;
  uint32_t attributes = 0;  // bit 3 (value 8) is the lock attribute L
};

// Marks an unknown address, length or count.
constexpr uint32_t kUnknown = 0xDEADDEAD;
constexpr uint32_t kLockBit = 8;
// The largest file, extent, pointer or transfer: the most one frame can carry.
constexpr uint32_t kMaxFileSize = 0xFFFFFF;

// One entry of a host directory listing.
struct DirEntry {
  std::string hostName;
  FileInfo info;
  std::string acornName;  // 'D.NAME' for a file; the host name for a directory
};

enum ListKind { kListFiles = 0, kListDirectories = 1 };

// One open file, held whole in memory.
struct Channel {
  std::string name;      // volume name, ":", file specification as the client sent it
  std::string hostPath;  // write-back target
  bool isOpen = false;
  std::vector<uint8_t> buffer;  // blocks * kChannelBlock bytes
  int32_t blocks = 0;
  int32_t mode = 0;  // 1 input, 2 output, 3 update
  int32_t attributes = 0;
  bool dirty = false;
  bool eofRead = false;
  uint32_t ptr = 0;
  uint32_t ext = 0;
};

constexpr uint32_t kChannelBlock = 16384;
constexpr uint32_t kTransferBufferSize = 65536;

class Server {
 public:
  Server();
  virtual ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // ---- server/: state, start-up, dispatch, session requests, error replies ---------------

  // Prepares the server; false when the quicky or the default volume is missing or invalid
  // (the reason has been reported).
  bool start();
  // Receives one request frame, dispatches it and tidies up. A request whose client went away
  // is abandoned without a reply.
  void serveRequest();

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

  // Word i of controlBlock.
  uint32_t controlWord(int i) const;
  void setControlWord(int i, uint32_t value);

  void openSession(int version);                                        // request 255
  void restoreSession(int drive, char dir, int libDrive, char libDir);  // request 254
  void readSession();                                                   // request 253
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
  bool sendErrorReply(uint8_t number, const std::string& text);  // always true
  // Sends outputText as one text reply.
  void sendTextReply();

  // ---- host/: the host operations -----------------------------------------------------------
  // Paths are complete host paths composed by the server with hostSeparator. Failures are
  // reported by a false result or a null stream, never by an exception.

  // Minimum client version, server version, filing system number, path separator.
  virtual void getServerParameters(int32_t& minClient, int32_t& server, int32_t& fs,
                                   std::string& separator) = 0;
  virtual void getVolumeSettings(std::string& volumes, std::string& quicky,
                                 std::string& defaultVolume, std::string& quickyName) = 0;
  // fnTransMin, fnTransMax, fnTransDefault, fnTransUnpack.
  virtual void getOptions(uint8_t options[4]) = 0;
  // Severity 0 is fatal and does not return; severity 1 reports an error and returns false.
  virtual bool reportProblem(int32_t severity, const std::string& text) = 0;
  // Kind 0: an information line on standard output.
  virtual void showMessage(int32_t kind, const std::string& text) = 0;
  // True exactly when something exists at path (a directory too); info gets the sidecar's
  // values, or load and exec kUnknown and attributes 0 when there is no whole sidecar.
  virtual bool getFileInfo(const std::string& path, FileInfo& info) = 0;
  // Stores load, exec and attributes in the sidecar; length is ignored.
  virtual bool setFileInfo(const std::string& path, const FileInfo& info) = 0;
  // mode "rb" or "wb"; null on failure. The caller closes the stream.
  virtual std::FILE* openHostFile(const std::string& path, const char* mode) = 0;
  // The file and its sidecar are gone afterwards; false when either removal failed.
  virtual bool removeHostFile(const std::string& path) = 0;
  // The file and its sidecar carry the new name afterwards; false when either rename failed.
  virtual bool renameHostFile(const std::string& oldPath, const std::string& newPath) = 0;
  // Creates one directory; false when it cannot (for instance because it exists).
  virtual bool makeDirectory(const std::string& path) = 0;
  // Calls addListingEntry once per entry of kind: files (sidecars excepted) or directories;
  // names beginning with "." are hidden.
  virtual void listDirectory(ListKind kind, const std::string& dir) = 0;
  // Deletes everything inside dir; dir itself stays. False at the first entry it cannot remove.
  virtual bool removeTree(const std::string& dir) = 0;
  virtual void linkReset() = 0;
  virtual bool linkPending() = 0;
  virtual int32_t linkReceive(uint8_t* buffer, int32_t capacity) = 0;
  virtual void linkSend(const uint8_t* data, uint8_t type, int32_t length) = 0;

  // Host operations of the Linux host beyond those above.

  // When dir holds no entry named exactly name but one that equals it ignoring ASCII letter
  // case, sets actual to that entry's name and returns true.
  virtual bool matchHostName(const std::string& dir, const std::string& name,
                             std::string& actual) = 0;
  // Replaces the file at path atomically with length bytes: from data, or zeros when data is
  // null, or from the stream source when that is not null. The host holds either the old file
  // or the new one, whole. Returns 0, or the errno of the failure.
  virtual int replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                              std::FILE* source = nullptr) = 0;
  // Removes the temporary files that an interrupted replaceHostFile left in dir.
  virtual void removeStaleTemporaries(const std::string& dir) = 0;
  // While deferred, replaced files are not forced to the disc one by one (they are still
  // replaced atomically); ending the deferral forces everything written meanwhile to the disc
  // at once. For bulk work such as unpacking a disc image.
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
  bool failWithText(uint8_t number, const std::string& text);  // always true

  // Translation maps: [scheme][...]
  std::string acornToHostMap[2][256];
  std::map<std::string, uint8_t> hostToAcornMap[2];
  const std::string* currentAcornToHost = nullptr;
  const std::map<std::string, uint8_t>* currentHostToAcorn = nullptr;

  void buildTranslationMaps();
  void selectTranslation(uint8_t scheme);
  std::string acornToHostName(const std::string& name);
  std::string acornToHostNameIn(uint8_t scheme, const std::string& name);
  std::string hostToAcornName(const std::string& hostName);
  // The host path of a canonical file specification; empty when the translated host name
  // could reach outside its drive directory ("/", NUL, "." or "..").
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
  bool mountVolume(const std::string& name, bool checkOnly);
  bool selectVolume(const std::string& name);
  void commandVol();   // request 135
  void commandVols();  // request 136

  bool hostFileExists(const std::string& path);
  uint32_t hostFileLength(const std::string& path);
  uint32_t readHostFile(const std::string& path, uint8_t* buffer, uint32_t max);
  // Replaces the file whole (see replaceHostFile). On failure the operator is told the path
  // and the system's reason, and the result is the errno.
  int writeHostFile(const std::string& path, const uint8_t* data, uint32_t length);
  int createZeroFile(const std::string& path, uint32_t length);
  // Sends the error reply for a failed host write: 204 "Bad filename" when the host cannot
  // hold a file of that name, 199 "Disc error" otherwise. Always true.
  bool failWrite(int error);
  // The mode of a channel open on the host file at hostPath, under whatever name; 0 when none.
  int openModeOf(const std::string& hostPath);
  bool isHostFileOpen(const std::string& hostPath);
  bool failIfExists(const std::string& path);
  bool getInfoOrFail(const std::string& path, FileInfo& info);

  // ---- files/: channels and the MOS file requests ---------------------------------------------

  Channel channels[256];

  bool findChannel(int handle, Channel*& channel);  // true when it sent an error
  bool checkWritable(int mode);
  static bool isLocked(uint32_t attributes) { return (attributes & kLockBit) != 0; }
  bool checkNotLocked(uint32_t attributes);
  bool checkNotOpen(bool open);
  bool checkSize(uint32_t length);
  bool setExtent(Channel& channel, uint32_t extent);    // true when it sent an error
  bool setPointer(Channel& channel, uint32_t pointer);  // true when it sent an error
  uint8_t* ensureTransfer(uint32_t n);
  void shrinkTransfer();
  // Writes a dirty channel back to its host file; 0, or the errno of a failure (the operator
  // has been told), in which case the channel stays dirty.
  int writeBack(Channel& channel);
  // Writes back every dirty channel; used on every way out of the program.
  void writeBackAllChannels();
  bool checkOverwrite(const std::string& hostPath);

  void doOSFILE(int a);                  // request 8
  void doOSARGS(int a, int handle);      // request 9
  void doOSBGET(int handle);             // request 10
  void doOSBPUT(int handle, int value);  // request 11
  void doOSGBPB(int a);                  // request 12
  void doOSFIND(int a, int handle);      // request 13
  void doOSFSC(int a, int x, int y);     // request 41

  // ---- commands/: server-side star commands and their text tables ---------------------------

  std::map<int32_t, const char*> errorTexts;
  std::map<int32_t, const char*> commandSyntaxes;
  std::string matchDirectory;
  uint32_t commandArg = 0;
  uint32_t commandTotal = 0;
  uint32_t commandFailures = 0;  // ACCESS: files whose attributes could not be written

  void fillTextTables();
  void commandList(int selector);           // request 251
  void errorText(int number, int command);  // request 252
  using MatchAction = bool (Server::*)(const DirEntry& entry);
  int forEachMatch(const std::string& specification, MatchAction action);
  bool appendInfoLine(const DirEntry& entry);
  bool applyAccess(const DirEntry& entry);
  bool countFile(const DirEntry& entry);
  void commandAccess();                 // request 128
  void commandCopy();                   // request 129
  void commandCount();                  // request 130
  void commandEx(int drive, char dir);  // request 131
  void commandInfo();                   // request 132
  void commandOpen();                   // request 133
  void commandRename();                 // request 134

  // ---- unpack/: the disc image unpacker ------------------------------------------------------

  // Unpacks an Acorn DFS disc image into a volume; false when a problem was reported.
  bool unpackDiscImage(const std::string& image, const std::string& volume);
};

}  // namespace oxbel
