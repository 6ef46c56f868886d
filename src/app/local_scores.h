#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/config.h"

namespace scored {
class HttpServer;
class SafeLog;
class ScoreService;
class ScoreStore;
class Verifier;
}  // namespace scored

namespace nibbo {

class Game;

// The score service of nibbo-scored run inside the game, for a player who
// names no server of their own: the same store, service and HTTP listener,
// on a free loopback port. Several games may run at once: each serves the
// one store file on its own port, and the store's write-ahead log lets them
// read and write it side by side.
class LocalScores {
 public:
  LocalScores();
  ~LocalScores();
  LocalScores(const LocalScores&) = delete;
  LocalScores& operator=(const LocalScores&) = delete;

  // Opens the store at `db` and listens. A store that is not a database is
  // moved aside and a fresh one started. Returns the base address
  // ("http://127.0.0.1:PORT/"), or nothing when the service cannot run; every
  // outcome is logged and none stops the game. Signed submissions are
  // verified by playing their replay in `game` (empty: this program).
  std::optional<std::string> Start(const std::filesystem::path& db,
                                   const engine::ScoreSettings& secrets,
                                   const std::string& game = {});
  // Closes the listener, then the store. Safe to repeat.
  void Stop();

 private:
  bool OpenStore(const std::filesystem::path& db);

  std::unique_ptr<scored::ScoreStore> store_;
  std::unique_ptr<scored::ScoreService> service_;
  std::unique_ptr<scored::SafeLog> log_;
  std::unique_ptr<scored::Verifier> verifier_;
  std::unique_ptr<scored::HttpServer> http_;
};

// Points `game`'s online settings at its own tables when the config file
// and the environment name no address; logs and keeps the defaults when
// the service cannot start.
void UseLocalScoresIfUnset(LocalScores& local, const std::filesystem::path& dataDir, Game& game);

}  // namespace nibbo
