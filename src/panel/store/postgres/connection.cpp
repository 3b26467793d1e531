// A kept-open connection to a preset server: every exchange within its
// deadline, without blocking; the connect with the panel's own keys.
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>

#include "panel/store/postgres/server.h"

namespace panel::store::postgres {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> tableColumns() {
  std::vector<std::string> out;
  out.reserve(spalte::kSpalten.size());
  for (std::string_view c : spalte::kSpalten) out.push_back(lower(c));
  return out;
}

// Parses a connection string with libpq itself; keys and values.
std::vector<std::pair<std::string, std::string>> parseConninfo(const std::string& conninfo,
                                                               std::string& error) {
  std::vector<std::pair<std::string, std::string>> out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (opts == nullptr) {
    error = err != nullptr ? trim(err) : "not a connection string";
    PQfreemem(err);
    return out;
  }
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

// A failure that names the server and the cause; libpq's and the server's
// messages never carry a password.
[[noreturn]] void fail(std::int32_t number, const std::string& server, const std::string& what,
                       const std::string& cause) {
  throw Failure(number, "Preset server " + server + ": " + what + (cause.empty() ? "" : ": " + trim(cause)),
                kSource);
}

// The failure of a statement by its SQLSTATE: the same numbers as the
// SQLite store where the cause is the same.
[[noreturn]] void failResult(PGconn* conn, PGresult* res, const std::string& server,
                             const std::string& what) {
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state != nullptr ? state : "";
  std::string cause = res != nullptr ? PQresultErrorMessage(res) : "";
  if (cause.empty()) cause = PQerrorMessage(conn);
  PQclear(res);
  if (code == "55P03" || code == "40P01" || code == "40001") {
    fail(fehler::Gesperrt, server, what + ": the presets are locked by another panel", cause);
  }
  if (code == "25006" || code == "42501") fail(fehler::NurLesen, server, what + ": read-only", cause);
  if (code == "53100") fail(fehler::DiskVoll, server, what + ": the server's disk is full", cause);
  if (code == "42P01") fail(fehler::TabelleFehlt, server, what + ": there is no table preset_defs", cause);
  if (code == "42703") fail(fehler::FeldFehlt, server, what, cause);
  fail(fehler::DatenbankDefekt, server, what, cause);
}

// A value as the text the server reads for a parameter; nullopt for NULL.
std::optional<std::string> parameterText(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty:
    case Value::Typ::Null: return std::nullopt;
    case Value::Typ::Boolean: return v.asBool() ? "-1" : "0";
    case Value::Typ::Integer: return std::to_string(v.asInteger());
    case Value::Typ::Long: return std::to_string(v.asLong());
    case Value::Typ::Single:
    case Value::Typ::Double: {
      char buf[64];
      const double d = v.typ() == Value::Typ::Single ? static_cast<double>(v.asSingle()) : v.asDouble();
      const auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    case Value::Typ::String: return v.asString();
    case Value::Typ::Array: throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
  }
  return std::nullopt;
}

std::string secondsText(std::chrono::milliseconds d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(d.count()) / 1000.0);
  return std::string(buf, r.ptr) + " s";
}

// libpq's cancel connects to the server and waits until the server has
// closed that connection, which a stalled server never does: it runs on a
// thread of its own that nobody waits for, a few at a time at most (a stall
// beyond those is only closed). The server that resumes then stops the
// statement at once instead of after statement_timeout.
void cancelAside(PGconn* conn) {
  static std::atomic<int> running{0};
  constexpr int kMostAtOnce = 4;
  if (running.fetch_add(1) >= kMostAtOnce) {
    running.fetch_sub(1);
    return;
  }
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) {
    running.fetch_sub(1);
    return;
  }
  try {
    std::thread([cancel] {
      char why[256];
      PQcancel(cancel, why, sizeof why);
      PQfreeCancel(cancel);
      running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    PQfreeCancel(cancel);
    running.fetch_sub(1);
  }
}

// Waits on a connection's socket for `events` until `until`; false when
// the time is up first.
bool waitFor(int socket, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next libpq call says what went wrong
  }
}

// The keys the panel sets on every connection where the connection string
// does not: keepalives that find a dead peer within about 20 s of silence
// while nothing is sent, an unacknowledged send given up after the
// deadline, and the panel's name for the server's activity view.
std::vector<std::pair<std::string, std::string>> panelKeys(std::chrono::milliseconds deadline) {
  return {{"keepalives", "1"},
          {"keepalives_idle", "10"},
          {"keepalives_interval", "5"},
          {"keepalives_count", "2"},
          {"tcp_user_timeout", std::to_string(deadline.count())},
          {"fallback_application_name", "tarvo-panel"}};
}

// How long a connect may take: the connection string's connect_timeout
// when it is a number from 1 to kConnectTimeoutMost seconds, the most for
// more, the panel's deadline for 0, a missing or an unreadable one.
std::chrono::milliseconds connectDeadline(const std::vector<std::pair<std::string, std::string>>& keys,
                                          std::chrono::milliseconds deadline) {
  for (const auto& [k, v] : keys) {
    if (k != "connect_timeout") continue;
    long long seconds = 0;
    const std::string t = trim(v);
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
    if (ec == std::errc::result_out_of_range) return kConnectTimeoutMost;
    if (ec != std::errc() || ptr != t.data() + t.size() || seconds <= 0) return deadline;
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kConnectTimeoutMost);
  }
  return deadline;
}

std::shared_ptr<Connection> connect(const std::string& conninfo, int lockTimeoutMs,
                                    std::chrono::milliseconds deadline) {
  const std::string server = serverName(conninfo);
  std::string error;
  auto keys = parseConninfo(conninfo, error);
  if (!error.empty()) fail(fehler::DatenbankDefekt, server, "not a connection string", error);
  const std::chrono::milliseconds wait = connectDeadline(keys, deadline);
  std::erase_if(keys, [](const auto& kv) { return kv.first == "connect_timeout"; });
  // libpq's own per-host limit, in whole seconds; the panel's deadline
  // covers the whole connect, over every host the string names.
  keys.emplace_back("connect_timeout", std::to_string(std::max<std::int64_t>(
                                           2, std::chrono::ceil<std::chrono::seconds>(wait).count())));
  for (auto& key : panelKeys(deadline)) {
    if (std::none_of(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key.first; })) {
      keys.push_back(std::move(key));
    }
  }
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (const auto& [k, v] : keys) {
    names.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  names.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(names.data(), values.data(), 0);
  if (conn == nullptr) fail(fehler::DatenbankDefekt, server, "cannot connect", "out of memory");
  const auto give = [&](const std::string& cause) {
    PQfinish(conn);
    fail(fehler::DatenbankDefekt, server, "cannot connect", cause);
  };
  // The start-up without blocking: the socket is waited on only until the
  // connect's deadline, whatever the server (or a silent peer) does.
  const auto until = Clock::now() + wait;
  PostgresPollingStatusType st =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
    const short events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (!waitFor(PQsocket(conn), events, until)) {
      give("no answer within " + secondsText(wait));
    }
    st = PQconnectPoll(conn);
  }
  if (st == PGRES_POLLING_FAILED) give(PQerrorMessage(conn));
  if (PQsetnonblocking(conn, 1) != 0) give(PQerrorMessage(conn));
  auto c = std::make_shared<Connection>(conn, server, deadline);
  c->exec("SET lock_timeout = " + std::to_string(std::max(1, lockTimeoutMs)), "setting the lock wait");
  // The server stops a statement a little before the panel gives up on it,
  // so that a slow one comes back as the server's own failure.
  const auto statementTimeout =
      std::max<std::chrono::milliseconds>(deadline * 4 / 5, std::chrono::milliseconds(100));
  c->exec("SET statement_timeout = " + std::to_string(statementTimeout.count()),
          "setting the statement deadline");
  return c;
}

}  // namespace panel::store::postgres
