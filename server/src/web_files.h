#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scored {

// A reply of the web side, which says more of itself than the score routes'.
struct WebReply {
  unsigned status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::string cacheControl = "no-store";
  std::vector<std::pair<std::string, std::string>> headers;
};

// The game's web build, served under /play/ from one folder ([server]
// web_root), so that the page and the score tables share one origin; and
// the CORS answers for a page served elsewhere, for the origins named in
// [server] allow_origins only.
class WebFiles {
 public:
  // `root` empty: no page served. `origins`: "scheme://host[:port]" each,
  // separated by spaces or commas.
  WebFiles(const std::string& root, std::string_view origins);

  static bool IsPagePath(std::string_view target);

  // GET or HEAD of a file under /play/: the file (gzipped when the client
  // takes gzip and it is worth it), 304 when the client's copy is current,
  // 404 for anything else. Nothing when the target is not under /play or
  // no folder is set.
  std::optional<WebReply> Answer(std::string_view method, std::string_view target,
                                 std::string_view acceptEncoding, std::string_view ifNoneMatch);

  // Whether a page from `origin` may read our replies.
  bool Allows(std::string_view origin) const;
  // The answer to a CORS preflight (OPTIONS) from an allowed origin.
  static WebReply Preflight();

  // A path inside the web root for the part of the target after "/play/",
  // with every way out refused: "..", ".", hidden names, back-slashes,
  // encoded slashes, NUL. Nothing when refused.
  static std::optional<std::string> SafeRelative(std::string_view rawPath);

 private:
  struct Packed {
    std::string etag;
    std::string gzip;
  };
  std::filesystem::path root_;  // canonical; empty: none
  std::vector<std::string> origins_;
  std::mutex mutex_;
  std::map<std::string, Packed> packed_;  // gzipped bodies by file, with their tag
};

}  // namespace scored
