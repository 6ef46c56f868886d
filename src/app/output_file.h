#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nibbo {

// Where a file the run is asked to write (a dump, a replay, a screenshot)
// may go: a regular file, new in a folder that is there or old, or through
// a link to one. A device, a FIFO or a folder there, or a link to one or to
// nothing, is refused: writing it would block, fail late, or (a replay's
// rename) put a file in place of a device. The path to write, with any link
// resolved; nothing, with the reason in `why`, when refused.
std::optional<std::filesystem::path> OutputPath(const std::string& path, std::string& why);

}  // namespace nibbo
