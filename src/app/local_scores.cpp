#include "app/local_scores.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

#include "http_server.h"
#include "platform/files.h"
#include "platform/log.h"
#include "rules/state/Game.h"
#include "safe_log.h"
#include "service.h"
#include "store.h"
#include "verify.h"

namespace nibbo {

namespace {

constexpr int kTop = 10;  // the leaderboard screen's rows

// An SQLite file starts with these 16 bytes; an empty or missing file is a
// new store. Anything else was never a store or has been overwritten.
bool LooksDamaged(const std::filesystem::path& db) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(db, ec);
  if (ec || size == 0) return false;
  std::ifstream in(db, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return !in || std::memcmp(head, "SQLite format 3", 16) != 0;
}

// Keeps the damaged file (and its log files) for a look later, under a name
// no later start picks up.
bool SetAside(const std::filesystem::path& db) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::filesystem::path aside = db.string() + fmt::format(".damaged-{}", stamp);
  std::error_code ec;
  std::filesystem::rename(db, aside, ec);
  if (ec) {
    engine::Log(fmt::format("Local score tables: cannot move the damaged store {} aside: {}",
                            db.string(), ec.message()));
    return false;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(db.string() + suffix, ignored);
  }
  engine::Log(
      fmt::format("Local score tables: the store {} was damaged; kept as {}, starting afresh",
                  db.string(), aside.string()));
  return true;
}

}  // namespace

LocalScores::LocalScores() = default;

LocalScores::~LocalScores() {
  Stop();
}

bool LocalScores::OpenStore(const std::filesystem::path& db) {
  // Two games starting at once: one could read the file while the other's
  // SQLite is still writing its first page, take a store in the making for a
  // damaged one and move it aside, scores and all. The look, the open and
  // the tables' creation go by turns.
  const engine::FolderLock lock(db.parent_path().empty() ? std::filesystem::path(".")
                                                         : db.parent_path());
  if (LooksDamaged(db) && !SetAside(db)) return false;
  std::string why;
  try {
    store_ = std::make_unique<scored::SqliteStore>(db.string());
    return true;
  } catch (const std::exception& e) {
    why = e.what();
  }
  engine::Log(fmt::format("Local score tables: cannot open the store {}: {}", db.string(), why));
  // Damage past the header shows only once SQLite reads the file. Any other
  // failure (a full disk, no permission, a lock held too long) leaves the
  // file alone: it may hold every score this computer made.
  if (why.find("malformed") == std::string::npos && why.find("not a database") == std::string::npos)
    return false;
  if (!SetAside(db)) return false;
  try {
    store_ = std::make_unique<scored::SqliteStore>(db.string());
    return true;
  } catch (const std::exception& e) {
    engine::Log(
        fmt::format("Local score tables: cannot open a fresh store {}: {}", db.string(), e.what()));
  }
  return false;
}

std::optional<std::string> LocalScores::Start(const std::filesystem::path& db,
                                              const engine::ScoreSettings& secrets,
                                              const std::string& game) {
  Stop();
  if (!OpenStore(db)) return std::nullopt;
  const scored::Secrets keys{secrets.scoreKey, secrets.lbPrivateCode, secrets.lbPublicCode};
  service_ = std::make_unique<scored::ScoreService>(*store_, keys, kTop);
  log_ = std::make_unique<scored::SafeLog>(
      std::vector<std::string>{keys.key, keys.privateCode, keys.publicCode});
  // The game checks its own replays: the very binary that recorded them.
  scored::VerifySettings verify;
  std::error_code ec;
  verify.game = game.empty() ? std::filesystem::read_symlink("/proc/self/exe", ec).string() : game;
  if (ec) verify.game.clear();
  verify.workers = 1;
  verifier_ = std::make_unique<scored::Verifier>(verify, *service_, *log_);
  service_->SetVerifier(verifier_.get());
  http_ = std::make_unique<scored::HttpServer>(*service_, *log_);
  try {
    http_->Start("127.0.0.1", 0);
  } catch (const std::exception& e) {
    engine::Log(fmt::format("Local score tables: cannot listen: {}", e.what()));
    Stop();
    return std::nullopt;
  }
  engine::Log("Local score tables started: this computer's own");
  engine::LogDetail(
      fmt::format("Local score tables on {}; store {}", http_->Address(), db.string()));
  return fmt::format("http://{}/", http_->Address());
}

void LocalScores::Stop() {
  const bool running = http_ != nullptr;
  http_.reset();
  verifier_.reset();
  log_.reset();
  service_.reset();
  store_.reset();
  if (running) engine::Log("Local score tables stopped");
}

void UseLocalScoresIfUnset(LocalScores& local, const std::filesystem::path& dataDir, Game& game) {
  engine::ScoreSettings settings = game.online;
  if (settings.addressesNamed) return;
  std::optional<std::string> base = local.Start(dataDir / "scores.sqlite3", settings);
  if (!base) {
    engine::Log("Local score tables are off; the tables use " + settings.scoreServer);
    return;
  }
  settings.scoreServer = *base;
  settings.leaderboard = *base + "lb/";
  game.online = std::move(settings);
  game.ownTables = true;
}

}  // namespace nibbo
