/*
 * Reads whole files under a size bound, locks folders between programs, flushes writes and finds
 * per-user folders, all through POSIX calls. ReadRegularFile returns its outcome as a status with
 * a reason. FolderLock's only state is its descriptor, which carries the lock and serves Sync
 * through SyncFile; -1 means not held.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace engine {

FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  FileRead r;
  // Non-blocking, so that opening a FIFO returns at once instead of waiting
  // for a writer; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.status = errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Failed;
    r.why = std::strerror(errno);
    return r;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the checks hold for the very file that is
  // read. On error the status keeps its default, Failed.
  if (::fstat(fd, &st) != 0) {
    r.why = std::strerror(errno);
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.status = FileRead::Status::NotRegular;
    r.why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    ::close(fd);
    return r;
  }
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
    r.status = FileRead::Status::TooLarge;
    r.why = std::to_string(st.st_size) + " bytes, more than " + std::to_string(maxBytes);
    ::close(fd);
    return r;
  }
  // Our files are replaced whole, never grown in place: one that grows while
  // read is not ours, and the bound holds whatever it does.
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  while (true) {
    char extra = 0;
    // With st_size 5, reads may give 3, then 2; the buffer is then full, and a one-byte probe must
    // return 0, or the file has grown.
    const bool full = have == bytes.size();
    const ssize_t n =
        full ? ::read(fd, &extra, 1) : ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.why = std::strerror(errno);
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    if (full) {
      r.why = "changed while read";
      ::close(fd);
      return r;
    }
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that ended early is still Ok, cut to the bytes read.
  bytes.resize(have);
  r.status = FileRead::Status::Ok;
  r.bytes = std::move(bytes);
  return r;
}

FolderLock::FolderLock(const std::filesystem::path& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  // Waits until any other holder lets go; a signal only restarts the wait.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FolderLock::~FolderLock() {
  // Closing the descriptor also releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool SyncFile(int fd) {
#ifdef __EMSCRIPTEN__
  return fd >= 0;
#else
  return ::fsync(fd) == 0;
#endif
}

bool FolderLock::Sync() const {
  return fd_ >= 0 && SyncFile(fd_);
}

std::filesystem::path XdgFolder(const char* xdgVar, const std::filesystem::path& underHome) {
  const auto absolute = [](const char* name) {
    // An empty variable counts as unset, since its first character is not a slash.
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '/' ? std::filesystem::path(v) : std::filesystem::path();
  };
  if (std::filesystem::path xdg = absolute(xdgVar); !xdg.empty()) return xdg;
  if (std::filesystem::path home = absolute("HOME"); !home.empty()) return home / underHome;
  return {};
}

}  // namespace engine
