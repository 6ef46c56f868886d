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

}  // namespace engine
