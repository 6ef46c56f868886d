#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// `data` in the gzip format (what an HTTP body with "Content-Encoding: gzip"
// holds). Nothing when the compressor fails. The score server inflates it
// (with a limit, see server/src/submission.h).
std::optional<std::string> Gzip(std::string_view data);

}  // namespace engine
