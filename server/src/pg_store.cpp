#include "pg_store.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <utility>

namespace scored {

namespace {

using namespace std::chrono_literals;

// Type OIDs of the statement parameters, fixed in PostgreSQL's catalogue.
constexpr Oid kText = 25;
constexpr Oid kInt4 = 23;
constexpr Oid kBool = 16;

// Both advisory locks live in one namespace of this program's own, so that
// other applications on the same database are not held up by ours.
constexpr const char* kLockSchema = "SELECT pg_advisory_lock(1852400231, 0)";
constexpr const char* kUnlockSchema = "SELECT pg_advisory_unlock(1852400231, 0)";

// Every change to the schema, in order; version N is the Nth entry. A
// released entry is never edited: a change is a new entry.
const std::vector<std::vector<const char*>>& Migrations() {
  static const std::vector<std::vector<const char*>> migrations = {
      {
          "CREATE TABLE scores ("
          "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
          "name text NOT NULL, "
          "score integer NOT NULL, "
          "created_at bigint NOT NULL)",
          "CREATE INDEX scores_rank ON scores (score DESC, id ASC)",
          "CREATE INDEX scores_repeat ON scores (name, score)",
      },
      {
          // Scores whose replay was played and ended as it claimed; every
          // older row is unverified.
          "ALTER TABLE scores ADD COLUMN verified boolean NOT NULL DEFAULT false",
      },
      {
          // The nonces of signed submissions, shared by every server.
          "CREATE TABLE nonces (nonce text PRIMARY KEY, expires_at bigint NOT NULL)",
          "CREATE INDEX nonces_expiry ON nonces (expires_at)",
      },
      {
          // The old route's digests, each good once on every server, with
          // the best score a request under it could claim.
          "CREATE TABLE digests (digest text PRIMARY KEY, reach integer NOT NULL)",
          "CREATE INDEX digests_reach ON digests (reach)",
          // Whom each nonce went to, so that one address holds only a few.
          "ALTER TABLE nonces ADD COLUMN client text NOT NULL DEFAULT ''",
          "ALTER TABLE nonces ADD COLUMN id bigint GENERATED ALWAYS AS IDENTITY",
          "CREATE INDEX nonces_client ON nonces (client, id)",
      },
  };
  return migrations;
}

struct Statement {
  const char* name;
  const char* sql;
  std::vector<Oid> types;
};

// What each request runs, prepared once per connection.
const std::array<Statement, 15>& Statements() {
  static const std::array<Statement, 15> statements = {{
      {"begin", "BEGIN", {}},
      {"commit", "COMMIT", {}},
      {"rollback", "ROLLBACK", {}},
      // Writers take turns, as they do on SQLite: the repeat check and the
      // insert cannot interleave with another server's, and two trims never
      // race each other.
      {"lock", "SELECT pg_advisory_xact_lock(1852400231, 1)", {}},
      // The database's clock, so that servers on hosts whose clocks differ
      // still agree on what came within the repeat window.
      {"insert",
       // A verified score repeats only a verified one.
       "INSERT INTO scores (name, score, created_at, verified) "
       "SELECT $1, $2, t.ts, $4 FROM (SELECT EXTRACT(EPOCH FROM clock_timestamp())::bigint AS ts) "
       "t "
       "WHERE NOT EXISTS (SELECT 1 FROM scores WHERE name = $1 AND score = $2 "
       "AND created_at > t.ts - $3 AND verified = $4) RETURNING id",
       {kText, kInt4, kInt4, kBool}},
      {"prune",
       "DELETE FROM scores WHERE id IN "
       "(SELECT id FROM scores ORDER BY score DESC, id ASC OFFSET $1)",
       {kInt4}},
      {"top",
       "SELECT name, score, created_at, verified FROM scores ORDER BY score DESC, id ASC LIMIT $1",
       {kInt4}},
      {"ping", "SELECT 1", {}},
      {"nonce_add",
       "INSERT INTO nonces (nonce, expires_at, client) "
       "VALUES ($1, EXTRACT(EPOCH FROM clock_timestamp())::bigint + $2, $3)",
       {kText, kInt4, kText}},
      {"nonce_client_trim",
       "DELETE FROM nonces WHERE client = $1 AND id NOT IN "
       "(SELECT id FROM nonces WHERE client = $1 ORDER BY id DESC LIMIT $2)",
       {kText, kInt4}},
      {"digest_add",
       "INSERT INTO digests (digest, reach) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING 1",
       {kText, kInt4}},
      // Once the table is full its last kept score only rises, and a score
      // at or below it is never listed: a digest whose every claim is there
      // cannot matter again.
      {"digest_floor",
       "DELETE FROM digests WHERE reach <= (SELECT MIN(score) FROM scores) "
       "AND (SELECT COUNT(*) FROM scores) >= $1",
       {kInt4}},
      {"digest_cap",
       "DELETE FROM digests WHERE digest IN "
       "(SELECT digest FROM digests ORDER BY reach DESC OFFSET $1)",
       {kInt4}},
      // Spent by exactly one taker, whichever server it asks.
      {"nonce_take",
       "DELETE FROM nonces WHERE nonce = $1 "
       "AND expires_at > EXTRACT(EPOCH FROM clock_timestamp())::bigint RETURNING 1",
       {kText}},
      {"nonce_trim",
       "DELETE FROM nonces WHERE expires_at <= EXTRACT(EPOCH FROM clock_timestamp())::bigint "
       "OR nonce IN (SELECT nonce FROM nonces ORDER BY expires_at DESC OFFSET $1)",
       {kInt4}},
  }};
  return statements;
}

// libpq's messages end in a line break and may hold several lines; the log
// wants one.
std::string Message(PGconn* conn) {
  std::string text = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Checks a result; throws with the connection's message on failure.
Result Check(PGconn* conn, PGresult* raw, const char* what) {
  Result result(raw);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw StoreError(fmt::format("score store: {} failed: {}", what, Message(conn)));
  }
  return result;
}

// A fixed statement without parameters, for setting up a connection.
Result Exec(PGconn* conn, const char* sql, const char* what) {
  return Check(conn, PQexecParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0), what);
}

Result RunPrepared(PGconn* conn, const char* name, std::initializer_list<const char*> values,
                   const char* what) {
  std::vector<const char*> params(values);
  return Check(conn,
               PQexecPrepared(conn, name, static_cast<int>(params.size()), params.data(), nullptr,
                              nullptr, 0),
               what);
}

template <class T>
T Number(const PGresult* r, int row, int column) {
  const char* text = PQgetvalue(r, row, column);
  const char* end = text + PQgetlength(r, row, column);
  T value{};
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) throw StoreError("score store: unexpected number in reply");
  return value;
}

extern "C" void IgnoreNotice(void*, const char*) {}

// Whether a failed connection is worth another try on a fresh one.
bool Broken(PGconn* conn) {
  return PQstatus(conn) != CONNECTION_OK;
}

}  // namespace

// One connection out of the pool for one request; back in (or closed, when
// it broke or was left inside a transaction) on every way out.
class PgStore::Lease {
 public:
  Lease(PgStore& store, std::chrono::milliseconds wait)
      : store_(store), conn_(store.Acquire(wait)) {}
  ~Lease() { store_.Release(conn_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PGconn* get() const { return conn_; }

 private:
  PgStore& store_;
  PGconn* conn_;
};

PgStore::PgStore(const std::string& conninfo, int keep, int connections)
    : conninfo_(conninfo),
      keep_(keep),
      trimEvery_(keep >= 200 ? keep / 100 : 1),
      limit_(connections < 1 ? 1 : connections) {
  PGconn* conn = Connect(false);
  try {
    Migrate(conn);
    Prepare(conn);
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  idle_.push_back(conn);
  open_ = 1;
}

PgStore::~PgStore() {
  for (PGconn* conn : idle_) PQfinish(conn);
}

int PgStore::SchemaVersion() {
  return static_cast<int>(Migrations().size());
}

PGconn* PgStore::Connect(bool prepare) {
  // Ours first: whatever the address itself says wins over these.
  const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname",
                        nullptr};
  const char* values[] = {"5", "nibbo-scored", "UTF8", conninfo_.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    std::string message = Message(conn);
    PQfinish(conn);
    throw StoreError(fmt::format("score store: cannot connect: {}", message));
  }
  // Notices ("already exists, skipping") would go to stderr, which is the
  // request log, unformatted; nothing in them needs acting on.
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  try {
    if (prepare) Prepare(conn);
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  return conn;
}

void PgStore::Prepare(PGconn* conn) {
  // A stuck database must not hold a request, and with it a server thread,
  // for ever.
  Exec(conn, "SELECT set_config('statement_timeout', '5s', false)", "set-up");
  for (const Statement& s : Statements()) {
    Check(conn,
          PQprepare(conn, s.name, s.sql, static_cast<int>(s.types.size()),
                    s.types.empty() ? nullptr : s.types.data()),
          "prepare");
  }
}

void PgStore::Migrate(PGconn* conn) {
  // Two servers starting at once on a new database would otherwise both try
  // to create the tables; the second waits here and then finds them.
  Exec(conn, "SELECT set_config('statement_timeout', '60s', false)", "set-up");
  Exec(conn, kLockSchema, "schema lock");
  try {
    Exec(conn, "CREATE TABLE IF NOT EXISTS nibbo_schema (version integer NOT NULL)", "migrate");
    Result r = Exec(conn, "SELECT COALESCE(MAX(version), 0) FROM nibbo_schema", "migrate");
    const int have = Number<int>(r.get(), 0, 0);
    const int want = SchemaVersion();
    if (have > want) {
      throw StoreError(fmt::format(
          "score store: the database has schema version {}, newer than this server's {}", have,
          want));
    }
    for (int v = have + 1; v <= want; ++v) {
      Exec(conn, "BEGIN", "migrate");
      try {
        for (const char* sql : Migrations()[static_cast<size_t>(v - 1)]) {
          Exec(conn, sql, "migrate");
        }
        const std::string version = std::to_string(v);
        const char* params[] = {version.c_str()};
        const Oid types[] = {kInt4};
        Check(conn,
              PQexecParams(conn, "INSERT INTO nibbo_schema (version) VALUES ($1)", 1, types, params,
                           nullptr, nullptr, 0),
              "migrate");
        Exec(conn, "COMMIT", "migrate");
      } catch (...) {
        PQclear(PQexecParams(conn, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0));
        throw;
      }
    }
  } catch (...) {
    PQclear(PQexecParams(conn, kUnlockSchema, 0, nullptr, nullptr, nullptr, nullptr, 0));
    throw;
  }
  Exec(conn, kUnlockSchema, "schema unlock");
}

PGconn* PgStore::Acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + wait;
  while (idle_.empty() && open_ >= limit_) {
    if (freed_.wait_until(lock, until) == std::cv_status::timeout && idle_.empty() &&
        open_ >= limit_) {
      throw StoreError("score store: no database connection came free");
    }
  }
  if (!idle_.empty()) {
    PGconn* conn = idle_.back();
    idle_.pop_back();
    return conn;
  }
  ++open_;
  lock.unlock();
  try {
    return Connect(true);
  } catch (...) {
    lock.lock();
    --open_;
    freed_.notify_one();
    throw;
  }
}

void PgStore::Release(PGconn* conn) {
  const bool broken = PQstatus(conn) != CONNECTION_OK;
  const bool reusable = !broken && PQtransactionStatus(conn) == PQTRANS_IDLE;
  if (!reusable) PQfinish(conn);
  std::vector<PGconn*> stale;
  {
    std::lock_guard lock(mutex_);
    if (reusable) {
      idle_.push_back(conn);
    } else {
      --open_;
    }
    // What broke one connection (a database restart, a fail-over) has most
    // likely broken the idle ones too: the next request should not find
    // them one by one.
    if (broken) {
      stale.swap(idle_);
      open_ -= static_cast<int>(stale.size());
    }
  }
  for (PGconn* c : stale) PQfinish(c);
  freed_.notify_all();
}

size_t PgStore::Add(std::span<const NewScore> scores) {
  if (scores.empty()) return 0;
  const std::string windowText = std::to_string(kRepeatSeconds);
  const std::string keepText = std::to_string(keep_);
  const std::string capText = std::to_string(int64_t{keep_} * kDigestsPerRow);
  auto attempt = [&](PGconn* conn) {
    RunPrepared(conn, "begin", {}, "begin");
    try {
      RunPrepared(conn, "lock", {}, "lock");
      size_t stored = 0;
      bool trim = false;
      for (const NewScore& s : scores) {
        if (!s.digest.empty()) {
          const std::string reachText = std::to_string(s.reach);
          Result seen =
              RunPrepared(conn, "digest_add", {s.digest.c_str(), reachText.c_str()}, "insert");
          if (PQntuples(seen.get()) == 0) continue;  // seen before: a request sent again
        }
        const std::string scoreText = std::to_string(s.score);
        Result inserted = RunPrepared(
            conn, "insert",
            {s.name.c_str(), scoreText.c_str(), windowText.c_str(), s.verified ? "true" : "false"},
            "insert");
        if (PQntuples(inserted.get()) == 0) continue;
        ++stored;
        // The trim walks every kept row, and writers wait for each other,
        // so it runs on every 1/100 of `keep` new rows rather than on each:
        // the table holds at most 1% more than it keeps, and Top never
        // shows those.
        if (Number<int64_t>(inserted.get(), 0, 0) % trimEvery_ == 0) trim = true;
      }
      if (trim) {
        RunPrepared(conn, "prune", {keepText.c_str()}, "prune");
        RunPrepared(conn, "digest_floor", {keepText.c_str()}, "prune");
        RunPrepared(conn, "digest_cap", {capText.c_str()}, "prune");
      }
      RunPrepared(conn, "commit", {}, "commit");
      return stored;
    } catch (...) {
      if (!Broken(conn)) PQclear(PQexecPrepared(conn, "rollback", 0, nullptr, nullptr, nullptr, 0));
      throw;
    }
  };
  // A pooled connection may have died while idle (the database restarted);
  // one more try on a fresh one. Even if the first try's commit went
  // through unseen, the repeat check stores each score once.
  for (int tries = 0;; ++tries) {
    Lease lease(*this, 5s);
    try {
      return attempt(lease.get());
    } catch (const StoreError&) {
      if (tries > 0 || !Broken(lease.get())) throw;
    }
  }
}

std::vector<ScoreEntry> PgStore::Top(int count) {
  const std::string countText = std::to_string(count < keep_ ? count : keep_);
  for (int tries = 0;; ++tries) {
    Lease lease(*this, 5s);
    try {
      Result r = RunPrepared(lease.get(), "top", {countText.c_str()}, "read");
      std::vector<ScoreEntry> out;
      const int rows = PQntuples(r.get());
      out.reserve(static_cast<size_t>(rows));
      for (int i = 0; i < rows; ++i) {
        ScoreEntry e;
        e.name.assign(PQgetvalue(r.get(), i, 0), static_cast<size_t>(PQgetlength(r.get(), i, 0)));
        e.score = Number<int32_t>(r.get(), i, 1);
        e.createdAt = Number<int64_t>(r.get(), i, 2);
        e.verified = PQgetvalue(r.get(), i, 3)[0] == 't';
        out.push_back(std::move(e));
      }
      return out;
    } catch (const StoreError&) {
      if (tries > 0 || !Broken(lease.get())) throw;
    }
  }
}

bool PgStore::Ready() {
  try {
    for (int tries = 0;; ++tries) {
      Lease lease(*this, 1s);
      try {
        RunPrepared(lease.get(), "ping", {}, "ping");
        return true;
      } catch (const StoreError&) {
        if (tries > 0 || !Broken(lease.get())) throw;
      }
    }
  } catch (const StoreError&) {
    return false;
  }
}

void PgStore::AddNonce(const std::string& nonce, int lifetimeSeconds, int cap,
                       std::string_view client, int perClient) {
  const std::string lifetime = std::to_string(lifetimeSeconds);
  const std::string capText = std::to_string(cap);
  const std::string who(client);
  const std::string perClientText = std::to_string(perClient);
  // Expired and surplus nonces go now and then, not on every one.
  const bool trim = noncesAdded_.fetch_add(1) % 100 == 99;
  for (int tries = 0;; ++tries) {
    Lease lease(*this, 5s);
    try {
      RunPrepared(lease.get(), "nonce_add", {nonce.c_str(), lifetime.c_str(), who.c_str()},
                  "nonce");
      // One address's flood replaces its own nonces, not everyone's.
      RunPrepared(lease.get(), "nonce_client_trim", {who.c_str(), perClientText.c_str()},
                  "nonce trim");
      if (trim) RunPrepared(lease.get(), "nonce_trim", {capText.c_str()}, "nonce trim");
      return;
    } catch (const StoreError&) {
      if (tries > 0 || !Broken(lease.get())) throw;
    }
  }
}

bool PgStore::TakeNonce(const std::string& nonce) {
  for (int tries = 0;; ++tries) {
    Lease lease(*this, 5s);
    try {
      Result r = RunPrepared(lease.get(), "nonce_take", {nonce.c_str()}, "nonce");
      return PQntuples(r.get()) == 1;
    } catch (const StoreError&) {
      // A lost reply may have spent it; asking again would say "unknown",
      // which is what the player gets then either way.
      if (tries > 0 || !Broken(lease.get())) throw;
    }
  }
}

}  // namespace scored
