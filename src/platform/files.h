#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace engine {

// Reads a small file of ours (a setting, a sprite) whole. Anything but a
// regular file (a folder, a FIFO, a device) is refused without blocking, and
// so is a file larger than `maxBytes`: one stray file must neither hang nor
// stall the game.
struct FileRead {
  enum class Status { Ok, Missing, NotRegular, TooLarge, Failed };
  Status status = Status::Failed;
  std::string bytes;  // the content when Ok
  std::string why;    // a short reason otherwise, for the log
};
FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// A folder by the XDG rules: $xdgVar when it is absolute, else `underHome`
// below $HOME when HOME is absolute, else empty (a relative one is ignored,
// as the rules say).
std::filesystem::path XdgFolder(const char* xdgVar, const std::filesystem::path& underHome);

// Makes what was written through `fd` (a file or a folder) durable: fsync,
// true when it succeeded. A page has no disk below its files: nibbo-pre.js
// writes the kept folders back to IndexedDB after each rename, and an fsync
// there would stop the frame loop until IndexedDB answered, so in a page
// this does nothing and succeeds.
bool SyncFile(int fd);

// An exclusive lock on a folder while it lives, so that two programs (two
// copies of the game, a game and the server) change what is in it by turns.
// Not held when the folder cannot be opened.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Makes a rename in the folder durable; without it a crash may bring the
  // old file back. False (errno set) when that fails.
  bool Sync() const;

 private:
  int fd_;
};

}  // namespace engine
