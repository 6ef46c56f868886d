// A schema of its own in the test database for one test, so that tests
// running side by side never see each other's scores. The database comes
// from NIBBO_TEST_PG_URL (scripts/test.sh starts one); without it, or
// without libpq in the build, Skipped() says why and the test skips.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#ifdef NIBBO_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

namespace scored_test {

class PgScratch {
 public:
  PgScratch() {
#ifdef NIBBO_WITH_POSTGRESQL
    const char* base = std::getenv("NIBBO_TEST_PG_URL");
    if (base == nullptr || *base == '\0') {
      const char* why = std::getenv("NIBBO_TEST_PG_SKIP");
      skipped_ = why != nullptr && *why != '\0'
                     ? why
                     : "NIBBO_TEST_PG_URL is not set (scripts/test.sh sets it when it can start "
                       "PostgreSQL)";
      return;
    }
    base_ = base;
    conn_ = PQconnectdb(base_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      skipped_ = std::string("cannot reach the test database: ") + PQerrorMessage(conn_);
      return;
    }
    PQclear(PQexec(conn_, "SET client_min_messages TO warning"));
    static std::atomic<int> counter{0};
    schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
              std::to_string(std::random_device{}() % 100000);
    if (!Exec("CREATE SCHEMA " + schema_)) skipped_ = "cannot create a schema: " + error_;
#else
    skipped_ = "built without libpq";
#endif
  }
  ~PgScratch() {
#ifdef NIBBO_WITH_POSTGRESQL
    if (skipped_.empty()) Exec("DROP SCHEMA " + schema_ + " CASCADE");
    PQfinish(conn_);
#endif
  }
  PgScratch(const PgScratch&) = delete;
  PgScratch& operator=(const PgScratch&) = delete;

  // Why the database cannot be used, or empty when it can.
  const std::string& Skipped() const {
    return skipped_;
  }

  // The address a server or store is given: the test database with this
  // schema first on the search path.
  std::string Url() const {
    return base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema_;
  }

  // A statement in this schema; false (and Error()) when it fails.
  bool Exec(const std::string& sql) {
#ifdef NIBBO_WITH_POSTGRESQL
    PGresult* r = PQexec(conn_, ("SET search_path TO " + schema_ + "; " + sql).c_str());
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error_ = PQerrorMessage(conn_);
    PQclear(r);
    return ok;
#else
    (void)sql;
    return false;
#endif
  }

  // The first value a query answers, -1 when it fails.
  int64_t Number(const std::string& sql) {
#ifdef NIBBO_WITH_POSTGRESQL
    PGresult* r = PQexec(conn_, ("SET search_path TO " + schema_ + "; " + sql).c_str());
    int64_t value = -1;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      value = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    } else {
      error_ = PQerrorMessage(conn_);
    }
    PQclear(r);
    return value;
#else
    (void)sql;
    return -1;
#endif
  }

  const std::string& Error() const {
    return error_;
  }
  const std::string& Schema() const {
    return schema_;
  }

 private:
  std::string base_;
  std::string schema_;
  std::string skipped_;
  std::string error_;
#ifdef NIBBO_WITH_POSTGRESQL
  PGconn* conn_ = nullptr;
#endif
};

}  // namespace scored_test
