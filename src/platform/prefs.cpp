#include "platform/prefs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "nibbo-prefs 1";
constexpr std::string_view kChecksumTag = "crc32 ";
constexpr const char* kFileName = "prefs.txt";
// The generation before the current one, for when the current one is damaged.
constexpr const char* kPreviousName = "prefs.txt.prev";
// Each writer's own temporary file ("prefs.txt.tmp-" and a unique suffix);
// one left behind by a writer that died is removed by the next one.
constexpr std::string_view kTempPrefix = "prefs.txt.tmp";
// A real store is a few hundred bytes; anything this big is not ours and is not worth reading.
constexpr std::size_t kMaxFileBytes = 1 << 20;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t Crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : data) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string ChecksumLine(std::string_view body) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(Crc32(body)));
  return std::string(kChecksumTag) + hex;
}

bool ValidKey(std::string_view key) {
  return key.find_first_of("\t\r\n") == std::string_view::npos;
}

// Keeps a rejected key on one log line.
std::string Escaped(std::string_view key) {
  std::string out;
  for (char ch : key) {
    if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

}  // namespace

std::optional<std::string> ParsePrefsText(std::string_view text, std::map<std::string, int>& out) {
  if (text.empty()) return "empty file";
  if (text.back() != '\n') return "truncated (no final newline)";
  const std::string_view withoutLastNewline = text.substr(0, text.size() - 1);
  const std::size_t lastBreak = withoutLastNewline.rfind('\n');
  if (lastBreak == std::string_view::npos) return "no header";
  const std::string_view body = text.substr(0, lastBreak + 1);
  const std::string_view last = withoutLastNewline.substr(lastBreak + 1);
  if (last.substr(0, kChecksumTag.size()) != kChecksumTag) return "no checksum line (truncated?)";
  if (last != ChecksumLine(body)) return "checksum mismatch";

  std::map<std::string, int> values;
  int lineNo = 0;
  for (const std::string_view line : text::SplitLines(body)) {
    ++lineNo;
    if (lineNo == 1) {
      if (line != kHeader) return "unknown header";
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\r') != std::string_view::npos) {
      return "bad line " + std::to_string(lineNo);
    }
    const std::string_view number = line.substr(tab + 1);
    const std::optional<int32_t> value =
        text::IsPlainInteger(number) ? text::ParseInt32(number) : std::nullopt;
    if (!value) return "bad value on line " + std::to_string(lineNo);
    if (!values.emplace(std::string(line.substr(0, tab)), *value).second) {
      return "duplicate key on line " + std::to_string(lineNo);
    }
  }
  out = std::move(values);
  return std::nullopt;
}

std::string PrefsText(const std::map<std::string, int>& values) {
  std::string text(kHeader);
  text += '\n';
  for (const auto& [key, value] : values) {
    text += key;
    text += '\t';
    text += std::to_string(value);
    text += '\n';
  }
  text += ChecksumLine(text);
  text += '\n';
  return text;
}

namespace {

// Temporary files of writers that died mid-write. Only called under the
// lock, when no live writer has one.
void RemoveStaleTemps(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.rfind(kTempPrefix, 0) == 0 && it->is_regular_file(ignored))
      fs::remove(it->path(), ignored);
  }
}

}  // namespace

Prefs::Prefs(fs::path dir) : dir_(std::move(dir)), file_(dir_ / kFileName) {
  if (dir_.empty()) {
    file_.clear();  // in memory only
    return;
  }
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) Log("Prefs: cannot create folder " + dir_.string() + ": " + ec.message());
  Load();
}

bool Prefs::HasKey(const std::string& key) const {
  return values_.count(key) != 0;
}

int Prefs::GetInt(const std::string& key, int defaultValue) const {
  const auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

void Prefs::SetInt(const std::string& key, int value) {
  if (!ValidKey(key)) {
    Log("Prefs: ignoring key with TAB, CR or LF: \"" + Escaped(key) + "\"");
    return;
  }
  const auto [it, inserted] = values_.try_emplace(key, value);
  // Callers may store the same value every frame; only a change costs a write.
  if (!inserted && it->second == value && inSync_) return;
  it->second = value;
  changed_[key] = value;
  Save();
}

void Prefs::DeleteKey(const std::string& key) {
  const bool had = values_.erase(key) != 0;
  if (had) changed_[key] = std::nullopt;
  if (!had && inSync_) return;
  Save();
}

void Prefs::DeleteAll() {
  if (values_.empty() && inSync_) return;
  // Every key this copy knows; what another copy added since stays.
  for (const auto& entry : values_) changed_[entry.first] = std::nullopt;
  values_.clear();
  Save();
}

void Prefs::KeepHighest(const std::string& key) {
  keepHighest_.insert(key);
}

void Prefs::Load() {
  FileRead r = ReadRegularFile(file_, kMaxFileBytes);
  switch (r.status) {
    case FileRead::Status::Ok:
      break;
    case FileRead::Status::Missing:
      return;
    case FileRead::Status::TooLarge:
      SetAside("too large");
      break;
    case FileRead::Status::NotRegular:
      // Never written over (see Merged); the generation before stands in.
      Log("Prefs: cannot read " + file_.string() + " (" + r.why + "); using the previous copy");
      inSync_ = false;
      LoadPrevious();
      return;
    case FileRead::Status::Failed:
      Log("Prefs: cannot read " + file_.string() + " (" + r.why + "); starting empty");
      inSync_ = false;
      return;
  }
  if (r.status == FileRead::Status::Ok) {
    const std::optional<std::string> problem = ParsePrefsText(r.bytes, values_);
    if (!problem) return;
    SetAside(*problem);
  }
  // The current generation is gone; the one before it loses only the last change.
  if (LoadPrevious()) Save();
}

bool Prefs::LoadPrevious() {
  const fs::path previous = dir_ / kPreviousName;
  FileRead prev = ReadRegularFile(previous, kMaxFileBytes);
  if (prev.status != FileRead::Status::Ok) return false;
  std::map<std::string, int> values;
  if (const std::optional<std::string> problem = ParsePrefsText(prev.bytes, values)) {
    Log("Prefs: the previous copy " + previous.string() + " is damaged too (" + *problem + ")");
    return false;
  }
  values_ = std::move(values);
  // The restored values are this copy's to write back.
  for (const auto& [key, value] : values_) changed_[key] = value;
  Log("Prefs: restored the previous copy " + previous.string());
  return true;
}

void Prefs::SetAside(const std::string& reason) {
  values_.clear();
  const std::string base = file_.string() + ".damaged-" + std::to_string(std::time(nullptr));
  // Earlier damaged files are kept: they are the only evidence of what went wrong.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const fs::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    if (std::rename(file_.c_str(), aside.c_str()) == 0) {
      Log("Prefs: " + file_.string() + " is damaged (" + reason + "); moved to " + aside.string() +
          ", starting empty");
      return;
    }
    Log("Prefs: " + file_.string() + " is damaged (" + reason +
        ") and cannot be moved aside: " + ErrnoText(errno) + "; starting empty");
    inSync_ = false;
    return;
  }
  Log("Prefs: " + file_.string() + " is damaged (" + reason +
      ") and too many damaged copies exist already; starting empty");
  inSync_ = false;
}

bool Prefs::Merged(std::map<std::string, int>& out) {
  FileRead disk = ReadRegularFile(file_, kMaxFileBytes);
  if (disk.status == FileRead::Status::NotRegular) {
    if (!saidNotRegular_)
      Log("Prefs: cannot write " + file_.string() + " (" + disk.why +
          "); changes kept for this run only");
    saidNotRegular_ = true;
    return false;
  }
  std::map<std::string, int> base;
  // A damaged or unreadable file has nothing to merge with: this copy's
  // values replace it, as they always did.
  if (disk.status != FileRead::Status::Missing &&
      (disk.status != FileRead::Status::Ok || ParsePrefsText(disk.bytes, base))) {
    out = values_;
    return true;
  }
  for (const auto& [key, value] : changed_) {
    if (!value) {
      base.erase(key);
      continue;
    }
    const auto [it, inserted] = base.try_emplace(key, *value);
    if (!inserted && !(keepHighest_.count(key) != 0 && it->second > *value)) it->second = *value;
  }
  out = std::move(base);
  return true;
}

void Prefs::Save() {
  if (dir_.empty()) {
    changed_.clear();
    return;
  }
  inSync_ = false;
  const auto fail = [&](const char* step, int err) {
    Log("Prefs: cannot write " + file_.string() + " (" + step + ": " + ErrnoText(err) +
        "); changes kept for this run only");
  };
  FolderLock lock(dir_);
  if (!lock.Held()) {
    fail("lock", errno);
    return;
  }
  if (!tempsChecked_) {
    RemoveStaleTemps(dir_);
    tempsChecked_ = true;
  }
  std::map<std::string, int> merged;
  if (!Merged(merged)) return;
  const std::string text = PrefsText(merged);
  std::string temp = (dir_ / kTempPrefix).string() + "-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    fail("open", errno);
    return;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    fail("open", errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                       std::fflush(f) == 0 && SyncFile(::fileno(f));
  const int writeErr = errno;
  const bool closed = std::fclose(f) == 0;
  const int closeErr = errno;
  if (!written || !closed) {
    fail(!written ? "write" : "close", !written ? writeErr : closeErr);
    ::unlink(temp.c_str());
    return;
  }
  KeepPrevious();
  if (std::rename(temp.c_str(), file_.c_str()) != 0) {
    fail("rename", errno);
    ::unlink(temp.c_str());
    return;
  }
  // What is on disk now is what this copy last read.
  values_ = std::move(merged);
  changed_.clear();
  inSync_ = true;
  if (!lock.Sync()) Log("Prefs: cannot sync folder " + dir_.string() + ": " + ErrnoText(errno));
}

void Prefs::KeepPrevious() {
  // Only a sound generation is worth keeping: a damaged current file must not
  // push out the good copy before it.
  FileRead current = ReadRegularFile(file_, kMaxFileBytes);
  std::map<std::string, int> ignored;
  if (current.status != FileRead::Status::Ok || ParsePrefsText(current.bytes, ignored)) return;
  // A second name for the current file, moved over the previous copy in one
  // step: there is a sound previous copy at every moment.
  const std::string link = (dir_ / kTempPrefix).string() + "-prev";
  ::unlink(link.c_str());
  if (::link(file_.c_str(), link.c_str()) != 0 ||
      std::rename(link.c_str(), (dir_ / kPreviousName).c_str()) != 0) {
    Log("Prefs: cannot keep the previous copy of " + file_.string() + ": " + ErrnoText(errno));
    ::unlink(link.c_str());
  }
}

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
  const auto fail = [&](const char* step, int err) {
    error = std::string(step) + ": " + ErrnoText(err);
    return false;
  };
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // A name of this writer's own, so that two writers of one file never share
  // a half-written temporary.
  std::string temp = file.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("open", errno);
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("open", err);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                       std::fflush(f) == 0 && SyncFile(::fileno(f));
  const int writeErr = errno;
  const bool closed = std::fclose(f) == 0;
  const int closeErr = errno;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return fail(!written ? "write" : "close", !written ? writeErr : closeErr);
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("rename", err);
  }
  // Makes the rename durable; without it a crash may bring the old file back.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 || !SyncFile(dirFd))
    Log("Cannot sync folder " + dir.string() + ": " + ErrnoText(errno));
  if (dirFd >= 0) ::close(dirFd);
  return true;
}

fs::path PrefsDir(const std::string& overrideDir) {
  if (!overrideDir.empty()) return overrideDir;
  if (const char* env = std::getenv("NIBBO_PREFS_DIR"); env != nullptr && *env != '\0') return env;
  // The XDG rules: a relative XDG_DATA_HOME is ignored, as is a HOME that
  // is not absolute (a working folder is nobody's home).
  if (const fs::path base = XdgFolder("XDG_DATA_HOME", fs::path(".local") / "share"); !base.empty())
    return base / "Nibbo" / "nibbo";
  static bool said = false;
  if (!said)
    Log("No usable HOME (nor an absolute XDG_DATA_HOME): the settings and scores are kept in "
        "memory for this run");
  said = true;
  return {};
}

}  // namespace engine
