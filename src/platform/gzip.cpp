#include "platform/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace engine {

namespace {

// zlib counts in 32-bit units; anything larger goes through in slices.
constexpr size_t kSlice = size_t{1} << 30;

Bytef* In(std::string_view data) {
  // zlib's input pointer is not const in older headers; it never writes there.
  return reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
}

}  // namespace

std::optional<std::string> Gzip(std::string_view data) {
  z_stream z{};
  // 15 window bits, +16 for the gzip wrapper; level 6 is zlib's own default.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(std::min(data.size(), kSlice))) + 64);
  size_t fed = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && fed < data.size()) {
      const size_t n = std::min(data.size() - fed, kSlice);
      z.next_in = In(data.substr(fed));
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (z.total_out >= out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(std::min(out.size() - z.total_out, kSlice));
    rc = deflate(&z, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace engine
