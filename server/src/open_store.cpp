/*
 * Chooses the score store from the form of the database address and prepares that address for
 * printing. PostgreSQL addresses go to PgStore where the build includes it; other text is taken as
 * the path of an SQLite file. DescribeDb() uses the same test, so a path is shown as it is and an
 * address is taken apart to hide its password and unfamiliar parameters.
 */
#include <string>
#include <string_view>

#include "score_store.h"
#include "store.h"
#ifdef NIBBO_WITH_POSTGRESQL
#include "pg_store.h"
#endif

namespace scored {

bool IsPostgresAddress(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::unique_ptr<ScoreStore> OpenStore(const std::string& db, int keep) {
  if (IsPostgresAddress(db)) {
#ifdef NIBBO_WITH_POSTGRESQL
    return std::make_unique<PgStore>(db, keep);
#else
    // Thrown rather than falling back to SQLite, which would create a file named after the
    // address.
    throw StoreError("score store: this build has no PostgreSQL support (libpq was missing)");
#endif
  }
  return std::make_unique<SqliteStore>(db, keep);
}

std::string DescribeDb(const std::string& db) {
  if (!IsPostgresAddress(db)) return db;
  const size_t authority = db.find("://") + 3;
  size_t end = db.find_first_of("/?", authority);
  if (end == std::string::npos) end = db.size();
  std::string out = db.substr(0, authority);
  // The last '@' before the path ends the user part, so a password that itself contains '@' is
  // covered whole.
  const size_t at = db.rfind('@', end - 1);
  if (at != std::string::npos && at >= authority) {
    const size_t colon = db.find(':', authority);
    // Without a colon find() gives npos, which is larger than `at`; a colon before a port also
    // lies after it. Both mean there is no password.
    if (colon < at) {
      out += db.substr(authority, colon - authority);
      out += ":REDACTED";
    } else {
      out += db.substr(authority, at - authority);
    }
    out += db.substr(at, end - at);
  } else {
    out += db.substr(authority, end - authority);
  }
  const size_t query = db.find('?', end);
  out += db.substr(end, query == std::string::npos ? std::string::npos : query - end);
  if (query == std::string::npos) return out;
  // Any parameter may be a password in disguise (a typo of its name, a
  // conninfo string); only the ones known to be harmless are shown.
  out += '?';
  std::string_view rest = std::string_view(db).substr(query + 1);
  bool first = true;
  while (true) {
    const size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    // A piece without '=' is its own key.
    const std::string_view key = piece.substr(0, piece.find('='));
    if (!first) out += '&';
    first = false;
    if (key == "host" || key == "port" || key == "dbname" || key == "user" || key == "sslmode" ||
        key == "application_name" || key == "connect_timeout") {
      out += piece;
    } else {
      out += key;
      out += "=REDACTED";
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

}  // namespace scored
