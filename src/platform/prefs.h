#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace engine {

// The player prefs: a few integers by key, kept in one small text file.
//
// Every change is written through at once, atomically (a temp file of the writer's own, fsync,
// rename, fsync of the folder), under a lock on the folder, so a crash, a power loss or a second
// copy of the game writing at the same time leaves either the old or the new file, never a mix.
// A write merges: under the lock it reads what is on disk and applies only the keys this copy
// changed since it last read, so two games open on one store keep each other's changes. The
// generation before the current one is kept as "prefs.txt.prev". The file carries a checksum; a
// damaged one is logged and moved aside to be looked at later, and the store starts from the
// previous generation (empty when that is damaged or missing too). Only a regular file is read;
// a store that is something else (a folder, a FIFO) is never written over, and the previous
// generation stands in for it. Write failures are logged and never stop the game: the value
// still holds in memory for this run.
//
// File layout ("prefs.txt"):
//   nibbo-prefs 1
//   <key>\t<decimal int32>      one line per key, sorted by key
//   crc32 <8 lowercase hex>     CRC-32 (IEEE) of every byte before this line
// Every line ends in '\n'. Keys are any bytes except TAB, CR and LF.
class Prefs {
 public:
  // Opens the store in folder `dir` (created if missing); an empty `dir`
  // keeps it in memory only, and File() is empty then.
  explicit Prefs(std::filesystem::path dir);

  bool HasKey(const std::string& key) const;
  int GetInt(const std::string& key, int defaultValue = 0) const;

  // Keys holding TAB, CR or LF are logged and ignored.
  void SetInt(const std::string& key, int value);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // A key whose value only goes up when copies merge (a best score): a
  // lower value this copy sets never replaces a higher one another wrote.
  // Deleting it still deletes it.
  void KeepHighest(const std::string& key);

  const std::filesystem::path& File() const { return file_; }

 private:
  void Load();
  void SetAside(const std::string& reason);
  void Save();
  void KeepPrevious();
  bool LoadPrevious();
  // What is on disk with this copy's changes applied; false when the store
  // on disk is not a regular file and must not be written over.
  bool Merged(std::map<std::string, int>& out);

  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::map<std::string, int> values_;
  // The keys this copy changed since it last read the file, with their new
  // values (none: deleted).
  std::map<std::string, std::optional<int>> changed_;
  std::set<std::string> keepHighest_;
  bool saidNotRegular_ = false;
  // False when the file on disk may differ from values_ (a failed write or a damaged file that
  // could not be moved aside), so the next change rewrites it even when it changes nothing.
  bool inSync_ = true;
  bool tempsChecked_ = false;
};

// Replaces `file` with `bytes` the way the store writes itself (a temp file
// beside it, fsync, rename, fsync of the folder): afterwards the file holds
// either its old or its new bytes. False with the failed step in `error`.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string& error);

// The file's text for `values`, and back: the values of a text, or what is wrong with it (`out`
// is left alone then).
std::string PrefsText(const std::map<std::string, int>& values);
std::optional<std::string> ParsePrefsText(std::string_view text, std::map<std::string, int>& out);

// Where the store lives: `overrideDir` when non-empty (from a command-line flag), else the
// environment variable NIBBO_PREFS_DIR when set and non-empty, else "Nibbo/nibbo" in
// $XDG_DATA_HOME when that is absolute, else in ~/.local/share. Empty (logged once) when there
// is no absolute HOME either: the store then stays in memory.
std::filesystem::path PrefsDir(const std::string& overrideDir);

}  // namespace engine
