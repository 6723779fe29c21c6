// The host's files and directories on Linux/POSIX: a file with its .lea sidecar of load, exec
// and attributes, replaced atomically, looked up by name ignoring case, and held across links
// while its data and sidecar are read or changed as one pair.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "host/FileHolds.h"
#include "host/FileLocks.h"
#include "host/NameIndex.h"
#include "host/SystemCalls.h"

namespace oxbel::host {

// Every path is a host path. None of the operations follows a symbolic link for writing: a
// write replaces the link itself and a remove removes it. A symbolic link inside the volumes
// or the quicky tree is served only where it leads inside the served trees (or the volume or
// directory that holds it); elsewhere it is absent.
class HostFiles {
 public:
  // shared and the two trees must outlive this; the trees may change between calls.
  HostFiles(SharedFiles& shared, const std::string& volumesPath, const std::string& quickyPath);
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  // The state shared with other links' files from now on; it must outlive this.
  void share(SharedFiles& shared) { shared_ = &shared; }
  // The system calls made from now on; calls must outlive this.
  void useSystemCalls(SystemCalls& calls) { sys_ = &calls; }

  // The file's length (0 for a directory) and the load, exec and attributes of its sidecar, or
  // load and exec kUnknown and attributes 0 when there is no whole sidecar. False when path
  // holds nothing served, or its sidecar is there but cannot be read; never changes anything.
  bool info(const std::string& path, FileInfo& info);
  // Replaces the sidecar with info's load, exec and attributes; the file is left alone.
  HostResult setInfo(const std::string& path, const FileInfo& info);
  // Opens a regular file for reading ("rb") or writing ("wb", made or emptied). Nothing is
  // opened in a way that waits; a directory fails with EISDIR, anything else that is no regular
  // file with kNotRegularFile.
  HostResult open(const std::string& path, const char* mode, std::FILE*& file);
  // Removes the file or empty directory and its sidecar, whatever their permission bits.
  HostResult remove(const std::string& path);
  // Renames the file and its sidecar, replacing a target that exists; when the sidecar cannot
  // follow, the file goes back to its old name.
  HostResult rename(const std::string& oldPath, const std::string& newPath);
  HostResult makeDirectory(const std::string& path);
  // The regular files of dir that are no sidecars, each with its info, or its subdirectories,
  // each with info 0; hidden entries (".name") never. Empty when dir cannot be read.
  std::vector<DirEntry> listFiles(const std::string& dir);
  // The same, and the whole data of each file (data[i] of the entry i), read with its
  // information as one version of it; read is the outcome of reading them, a file longer than
  // max failing it with EFBIG. A file that cannot be read fails it and ends the listing.
  std::vector<DirEntry> listFiles(const std::string& dir, std::vector<std::vector<uint8_t>>* data,
                                  HostResult* read, uint32_t max);
  std::vector<DirEntry> listDirectories(const std::string& dir);
  // Removes everything in dir that a listing shows, depth first, never through a link; dir
  // itself stays. A missing dir holds nothing and succeeds.
  HostResult removeTree(const std::string& dir);
  // The entry of dir that equals name ignoring case (the first in byte order of several).
  bool matchName(const std::string& dir, const std::string& name, std::string& actual);
  // Replaces the file's content whole with length bytes of data, or of source to its end, or
  // length zeros when both are null: the host holds the old file or the new one, whole, at
  // every moment. The new file has the permission bits mode, or when mode is -1 those of a new
  // file, or when it is kKeepMode those of the file it replaces (of a new file when there is
  // none). The sidecar is left alone.
  static constexpr int kKeepMode = -2;
  HostResult replace(const std::string& path, const uint8_t* data, uint32_t length,
                     std::FILE* source = nullptr, int mode = -1);
  // The file a write meant for path through a symbolic link reaches: for a link that is served,
  // the file it leads to, which replace then changes in its own directory while the link
  // stays; for anything else path itself.
  std::string writeTarget(const std::string& path);
  // Holds the file at path against other links (see HostFileHolds) and other processes (see
  // FileLocks) until the hold goes; empty when this already holds it.
  HostFileHold hold(const std::string& path, FileHold kind);
  // What tells this version of the file at path from the next, following links; false when
  // there is none.
  bool stamp(const std::string& path, FileStamp& stamp);
  // Removes the temporaries that interrupted replacements left in dir: every one of this
  // process and of a process that has ended, none of another process still running.
  void removeStaleTemporaries(const std::string& dir);
  // While deferred, replacements do not wait for the disc; ending it syncs once what was
  // written meanwhile.
  void setDeferredSync(bool deferred);
  // Whether the directory of path can hold a sidecar for its name.
  bool canHoldMetadata(const std::string& path);
  // The whole file, read to its end from one open stream, so that its length and its bytes are
  // of one version of the file whatever replaces it meanwhile. More than max bytes fail with
  // EFBIG; bytes is then unspecified.
  HostResult readWhole(const std::string& path, std::vector<uint8_t>& bytes, uint32_t max);
  // What tells the host file at path from every other, whatever spelling reaches it: the
  // device and inode of its directory and its name there ("dev:inode/name"), or the path
  // itself when the directory cannot be found.
  std::string identityOf(const std::string& path);

 private:
  // The sidecar of the host file at path: path + ".lea", or an entry that equals it ignoring
  // case when that is absent.
  std::string sidecarPathOf(const std::string& path);

  // False when path is a symbolic link that does not resolve to something inside the volumes
  // directory, the quicky directory, or the volume or directory that holds the link: such a
  // file is absent.
  // Links of volumes and drive directories are not looked at; they are followed.
  bool isServed(const std::string& path);
  // True when host files are held (see hold): while other links share the files.
  bool holdsFiles();
  // The key of the host file named name in dir, which it need not hold yet.
  HostFileKey keyOf(const std::string& dir, const std::string& name);
  // Fills info from the file at path and its sidecar; false when path holds nothing served.
  bool readFileInfo(const std::string& path, const std::string& sidecarPath, FileInfo& info);
  std::vector<DirEntry> list(const std::string& dir, bool directories,
                             std::vector<std::vector<uint8_t>>* data = nullptr,
                             HostResult* read = nullptr, uint32_t max = 0);
  // Opens path as open does, and gives its descriptor and status; st of a file opened for
  // writing that could not be examined is that of an empty regular file.
  HostResult openRegular(const std::string& path, bool writing, int& fd, struct stat& st);

  // replace's two ways. Through a file made without a name (O_TMPFILE), which gets its name
  // only once its content is whole: a new file costs its directory one new entry. tried is
  // false when the file system cannot make such a file; nothing has been done then.
  HostResult replaceThroughUnnamedFile(const std::string& dir, const std::string& path,
                                       const uint8_t* data, uint32_t length, std::FILE* source,
                                       int mode, bool& tried);
  // Through a named temporary renamed over the target.
  HostResult replaceThroughTemporary(const std::string& dir, const std::string& path,
                                     const uint8_t* data, uint32_t length, std::FILE* source,
                                     int mode);

  SharedFiles* shared_;
  const std::string& volumesPath_;
  const std::string& quickyPath_;
  SystemCalls* sys_;
  FileLocks locks_;  // through the real system calls, which are no part of a file's outcome
  NameIndex names_;  // of the directories whose names have been looked up
  bool deferredSync_ = false;
  int unnamedFiles_ = -1;        // whether /proc names open files, so that they can be linked
  uint64_t temporaryCount_ = 0;  // for the names of temporaries
  std::string deferredDir_;      // a directory written to while the sync was deferred
  std::vector<const HostFileKey*> heldFiles_;  // the host files this holds
};

}  // namespace oxbel::host
