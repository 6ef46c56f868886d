/*
 * Decides whether a path may be written from what stands there now, without creating or opening
 * anything.
 */
#include "app/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nibbo {

namespace {

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::optional<std::filesystem::path> OutputPath(const std::string& path, std::string& why) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    why = "no file name";
    return std::nullopt;
  }
  struct stat st {};
  // lstat rather than stat, so a link is seen as one; only a name that does not exist (ENOENT)
  // counts as a new file.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    const fs::path parent = fs::path(path).parent_path();
    struct stat folder {};
    // A bare name such as out.json has an empty parent and lands in the current folder.
    if (!parent.empty() && (::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
      why = "there is no folder " + parent.string();
      return std::nullopt;
    }
    return fs::path(path);
  }
  fs::path target = path;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    target = fs::canonical(path, ec);
    // st still describes the link itself, so it is filled again from the target for the type check
    // below.
    if (ec || ::stat(target.c_str(), &st) != 0) {
      why = "a link to nothing";
      return std::nullopt;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    why = std::string(Kind(st.st_mode)) + ", not a regular file";
    return std::nullopt;
  }
  return target;
}

}  // namespace nibbo
