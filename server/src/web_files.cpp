#include "web_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/gzip.h"
#include "platform/log.h"

namespace scored {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "/play/";
constexpr size_t kMaxFileBytes = size_t{64} << 20;

struct Type {
  std::string_view extension;
  std::string_view mime;
  bool compress;
};
constexpr std::array<Type, 12> kTypes = {{
    {".html", "text/html; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".css", "text/css; charset=utf-8", true},
    {".wasm", "application/wasm", true},
    {".data", "application/octet-stream", true},
    {".json", "application/json", true},
    {".svg", "image/svg+xml", true},
    {".txt", "text/plain; charset=utf-8", true},
    {".png", "image/png", false},
    {".ico", "image/x-icon", true},
    {".wav", "audio/wav", true},
    {".ttf", "font/ttf", true},
}};

const Type& TypeOf(std::string_view name) {
  static constexpr Type kOther{"", "application/octet-stream", false};
  for (const Type& t : kTypes)
    if (name.size() > t.extension.size() && name.ends_with(t.extension)) return t;
  return kOther;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

WebReply Plain(unsigned status, std::string body) {
  WebReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

bool Takes(std::string_view acceptEncoding, std::string_view coding) {
  size_t at = 0;
  while (at < acceptEncoding.size()) {
    size_t end = acceptEncoding.find(',', at);
    if (end == std::string_view::npos) end = acceptEncoding.size();
    std::string_view piece = acceptEncoding.substr(at, end - at);
    at = end + 1;
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    const size_t semi = piece.find(';');
    std::string_view name = piece.substr(0, semi);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != coding) continue;
    // "gzip;q=0" says no.
    if (semi != std::string_view::npos) {
      std::string_view q = piece.substr(semi + 1);
      while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
      if (q == "q=0" || q == "q=0.0" || q == "q=0.00" || q == "q=0.000") return false;
    }
    return true;
  }
  return false;
}

}  // namespace

WebFiles::WebFiles(const std::string& root, std::string_view origins) {
  if (!root.empty()) {
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical, ec)) {
      engine::Log(fmt::format("web_root {} is not a folder; no page is served", root));
    } else {
      root_ = canonical;
    }
  }
  std::string one;
  for (size_t i = 0; i <= origins.size(); ++i) {
    const char c = i < origins.size() ? origins[i] : ' ';
    if (c == ' ' || c == ',' || c == '\t') {
      while (!one.empty() && one.back() == '/') one.pop_back();
      if (!one.empty()) origins_.push_back(one);
      one.clear();
    } else {
      one += c;
    }
  }
}

bool WebFiles::IsPagePath(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  return path == "/play" || path.starts_with(kPrefix);
}

bool WebFiles::Allows(std::string_view origin) const {
  // "null" (a file or sandboxed page) is never one of ours.
  if (origin.empty() || origin == "null") return false;
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

WebReply WebFiles::Preflight() {
  WebReply r = Plain(204, "");
  r.cacheControl = "max-age=600";
  r.headers = {{"Access-Control-Allow-Methods", "GET, POST"},
               {"Access-Control-Allow-Headers", "Content-Type, Content-Encoding"},
               {"Access-Control-Max-Age", "600"}};
  return r;
}

std::optional<std::string> WebFiles::SafeRelative(std::string_view rawPath) {
  std::string out;
  std::string segment;
  const auto endSegment = [&]() {
    // Empty segments ("a//b") fold away; dot segments and hidden names are
    // refused rather than resolved.
    if (segment.empty()) return true;
    if (segment.front() == '.') return false;
    if (!out.empty()) out += '/';
    out += segment;
    segment.clear();
    return true;
  };
  for (size_t i = 0; i < rawPath.size(); ++i) {
    char c = rawPath[i];
    if (c == '%') {
      if (i + 2 >= rawPath.size()) return std::nullopt;
      const int hi = Hex(rawPath[i + 1]), lo = Hex(rawPath[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      // An encoded separator would be a second way to spell a path.
      if (c == '/' || c == '\\') return std::nullopt;
    } else if (c == '/') {
      if (!endSegment()) return std::nullopt;
      continue;
    }
    if (c == '\0' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    segment += c;
  }
  if (!endSegment()) return std::nullopt;
  return out;
}

std::optional<WebReply> WebFiles::Answer(std::string_view method, std::string_view target,
                                         std::string_view acceptEncoding,
                                         std::string_view ifNoneMatch) {
  if (root_.empty() || !IsPagePath(target)) return std::nullopt;
  if (method != "GET" && method != "HEAD") {
    WebReply r = Plain(405, "only GET and HEAD here\n");
    r.headers = {{"Allow", "GET, HEAD"}};
    return r;
  }
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/play") {
    WebReply r = Plain(308, "the game is at /play/\n");
    r.headers = {{"Location", "/play/"}};
    return r;
  }
  std::optional<std::string> relative = SafeRelative(path.substr(kPrefix.size()));
  if (!relative) return Plain(400, "not a file name\n");
  if (relative->empty() || path.ends_with('/')) {
    *relative += relative->empty() ? "index.html" : "/index.html";
  }

  // No link on the way, so nothing in the folder can point out of it.
  fs::path file = root_;
  std::error_code ec;
  size_t at = 0;
  while (at <= relative->size()) {
    size_t end = relative->find('/', at);
    if (end == std::string::npos) end = relative->size();
    file /= relative->substr(at, end - at);
    at = end + 1;
    const fs::file_status s = fs::symlink_status(file, ec);
    if (ec || fs::is_symlink(s) || !fs::exists(s)) return Plain(404, "no such file\n");
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Plain(404, "no such file\n");
  struct stat st {};
  std::string body;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
  if (ok) {
    body.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < body.size()) {
      const ssize_t n = ::read(fd, body.data() + got, body.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == body.size();
  }
  ::close(fd);
  if (!ok) return Plain(404, "no such file\n");

  // The files keep their names from build to build, so a client asks again
  // each time (no-cache) and is told 304 while its copy is current.
  const std::string etag = fmt::format("\"{:x}-{:x}-{:x}\"", static_cast<uint64_t>(st.st_size),
                                       static_cast<uint64_t>(st.st_mtim.tv_sec),
                                       static_cast<uint64_t>(st.st_mtim.tv_nsec));
  const Type& type = TypeOf(file.filename().string());
  WebReply r;
  r.contentType = std::string(type.mime);
  r.cacheControl = "no-cache";
  r.headers = {{"ETag", etag}, {"Vary", "Accept-Encoding"}};
  if (ifNoneMatch == etag) {
    r.status = 304;
    return r;
  }
  r.status = 200;
  if (type.compress && Takes(acceptEncoding, "gzip")) {
    std::lock_guard lock(mutex_);
    Packed& packed = packed_[file.string()];
    if (packed.etag != etag) {
      std::optional<std::string> gz = engine::Gzip(body);
      packed = gz ? Packed{etag, std::move(*gz)} : Packed{};
    }
    if (!packed.gzip.empty()) {
      r.body = packed.gzip;
      r.headers.emplace_back("Content-Encoding", "gzip");
      return r;
    }
  }
  r.body = std::move(body);
  return r;
}

}  // namespace scored
