/*
 * Checks lower-case hex text and inflates gzip bodies in fixed 64 KiB steps, so that a small input
 * cannot grow past the caller's limit in memory.
 */
#include "submission.h"

#include <zlib.h>

#include <climits>

namespace scored {

bool IsLowerHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// On anything but kOk `out` ends up empty, so a caller never sees half a stream.
Inflated Gunzip(std::string_view gz, size_t limit, std::string& out) {
  out.clear();
  z_stream z{};
  // 16 + window bits: a gzip header and trailer, nothing else.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Inflated::kBroken;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buffer[65536];
  Inflated result = Inflated::kBroken;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - z.avail_out;
    // Measured before the append: `out` itself never exceeds `limit`.
    if (out.size() + produced > limit) {
      result = Inflated::kTooLarge;
      break;
    }
    out.append(buffer, produced);
    if (rc == Z_STREAM_END) {
      // A second member or trailing bytes would be read by nobody.
      result = z.avail_in == 0 ? Inflated::kOk : Inflated::kBroken;
      break;
    }
    // Nothing produced and no input left means a stream cut short, which stays kBroken.
    if (rc != Z_OK || (produced == 0 && z.avail_in == 0)) break;
  }
  inflateEnd(&z);
  if (result != Inflated::kOk) out.clear();
  return result;
}

}  // namespace scored
