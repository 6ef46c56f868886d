#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// `data` in the gzip format (what an HTTP body with "Content-Encoding: gzip"
// holds). Nothing when the compressor fails.
std::optional<std::string> Gzip(std::string_view data);

// The bytes a gzip (or zlib) stream holds, at most `limit` of them: a small
// body that inflates without end is stopped there. Nothing, with the reason
// in `error`, when the stream is damaged, cut short or inflates past `limit`.
std::optional<std::string> Gunzip(std::string_view data, size_t limit, std::string& error);

}  // namespace engine
