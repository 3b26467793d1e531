// The PostgreSQL client library is loaded when the store first talks to a
// preset server, not when the program starts: libpq brings the TLS, Kerberos
// and LDAP libraries with it, some 5 MB of resident memory in every panel,
// tool and test, while most panels keep their presets in the SQLite file and
// never connect to a server.
//
// The store calls libpq's functions by their own names; they are defined
// here, each handing on to the library's function, found once when the
// library is loaded. The calls that wait for the server (PQexec and its
// kind, PQconnectdb) are left out on purpose: the store waits on the
// socket itself, up to its deadline, and only the cancel, on a thread of
// its own, may wait longer. The programs are not linked against libpq. A libpq
// that cannot be loaded fails the first call with the store's failure of a
// server it cannot reach, naming the library and the cause.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"

namespace {

// libpq's binary interface has kept this version since PostgreSQL 8.0.
constexpr const char* kLibrary = "libpq.so.5";

struct Libpq {
  decltype(&::PQconninfoParse) conninfoParse = nullptr;
  decltype(&::PQconninfoFree) conninfoFree = nullptr;
  decltype(&::PQfreemem) freemem = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQtransactionStatus) transactionStatus = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQftype) ftype = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetlength) getlength = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQcmdTuples) cmdTuples = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQenterPipelineMode) enterPipelineMode = nullptr;
  decltype(&::PQexitPipelineMode) exitPipelineMode = nullptr;
  decltype(&::PQpipelineSync) pipelineSync = nullptr;
  decltype(&::PQsendPrepare) sendPrepare = nullptr;
  decltype(&::PQsendQueryPrepared) sendQueryPrepared = nullptr;
  decltype(&::PQgetResult) getResult = nullptr;
  decltype(&::PQconnectStartParams) connectStartParams = nullptr;
  decltype(&::PQconnectPoll) connectPoll = nullptr;
  decltype(&::PQsocket) socket = nullptr;
  decltype(&::PQsetnonblocking) setnonblocking = nullptr;
  decltype(&::PQflush) flush = nullptr;
  decltype(&::PQconsumeInput) consumeInput = nullptr;
  decltype(&::PQisBusy) isBusy = nullptr;
  decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&::PQgetCancel) getCancel = nullptr;
  decltype(&::PQcancel) cancel = nullptr;
  decltype(&::PQfreeCancel) freeCancel = nullptr;
};

[[noreturn]] void cannotLoad(const std::string& cause) {
  throw tarvo::Failure(
      tarvo::fehler::DatenbankDefekt,
      std::string("Preset server: the PostgreSQL client library ") + kLibrary + " cannot be loaded: " + cause,
      "PresetServer");
}

template <typename F>
void find(void* library, F& into, const char* name) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* why = dlerror();
    cannotLoad(why != nullptr ? why : std::string(name) + " is missing");
  }
  into = reinterpret_cast<F>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

Libpq load() {
  // Kept loaded for the life of the process: results and connections of it
  // may live until the very end.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    cannotLoad(why != nullptr ? why : "not found");
  }
  Libpq l;
  find(library, l.conninfoParse, "PQconninfoParse");
  find(library, l.conninfoFree, "PQconninfoFree");
  find(library, l.freemem, "PQfreemem");
  find(library, l.status, "PQstatus");
  find(library, l.transactionStatus, "PQtransactionStatus");
  find(library, l.errorMessage, "PQerrorMessage");
  find(library, l.finish, "PQfinish");
  find(library, l.resultStatus, "PQresultStatus");
  find(library, l.resultErrorMessage, "PQresultErrorMessage");
  find(library, l.resultErrorField, "PQresultErrorField");
  find(library, l.ntuples, "PQntuples");
  find(library, l.nfields, "PQnfields");
  find(library, l.ftype, "PQftype");
  find(library, l.getvalue, "PQgetvalue");
  find(library, l.getlength, "PQgetlength");
  find(library, l.getisnull, "PQgetisnull");
  find(library, l.cmdTuples, "PQcmdTuples");
  find(library, l.clear, "PQclear");
  find(library, l.enterPipelineMode, "PQenterPipelineMode");
  find(library, l.exitPipelineMode, "PQexitPipelineMode");
  find(library, l.pipelineSync, "PQpipelineSync");
  find(library, l.sendPrepare, "PQsendPrepare");
  find(library, l.sendQueryPrepared, "PQsendQueryPrepared");
  find(library, l.getResult, "PQgetResult");
  find(library, l.connectStartParams, "PQconnectStartParams");
  find(library, l.connectPoll, "PQconnectPoll");
  find(library, l.socket, "PQsocket");
  find(library, l.setnonblocking, "PQsetnonblocking");
  find(library, l.flush, "PQflush");
  find(library, l.consumeInput, "PQconsumeInput");
  find(library, l.isBusy, "PQisBusy");
  find(library, l.sendQueryParams, "PQsendQueryParams");
  find(library, l.getCancel, "PQgetCancel");
  find(library, l.cancel, "PQcancel");
  find(library, l.freeCancel, "PQfreeCancel");
  return l;
}

// Loaded by the first call from any thread; a load that failed is tried
// again by the next call.
const Libpq& libpq() {
  static const Libpq l = load();
  return l;
}

}  // namespace

// Not exported: libpq's own calls of these names stay inside libpq.
#pragma GCC visibility push(hidden)
extern "C" {

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  return libpq().conninfoParse(conninfo, errmsg);
}
void PQconninfoFree(PQconninfoOption* connOptions) {
  libpq().conninfoFree(connOptions);
}
void PQfreemem(void* ptr) {
  libpq().freemem(ptr);
}
ConnStatusType PQstatus(const PGconn* conn) {
  return libpq().status(conn);
}
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
  return libpq().transactionStatus(conn);
}
char* PQerrorMessage(const PGconn* conn) {
  return libpq().errorMessage(conn);
}
void PQfinish(PGconn* conn) {
  libpq().finish(conn);
}
ExecStatusType PQresultStatus(const PGresult* res) {
  return libpq().resultStatus(res);
}
char* PQresultErrorMessage(const PGresult* res) {
  return libpq().resultErrorMessage(res);
}
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  return libpq().resultErrorField(res, fieldcode);
}
int PQntuples(const PGresult* res) {
  return libpq().ntuples(res);
}
int PQnfields(const PGresult* res) {
  return libpq().nfields(res);
}
Oid PQftype(const PGresult* res, int field_num) {
  return libpq().ftype(res, field_num);
}
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  return libpq().getvalue(res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  return libpq().getlength(res, tup_num, field_num);
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  return libpq().getisnull(res, tup_num, field_num);
}
char* PQcmdTuples(PGresult* res) {
  return libpq().cmdTuples(res);
}
void PQclear(PGresult* res) {
  libpq().clear(res);
}
int PQenterPipelineMode(PGconn* conn) {
  return libpq().enterPipelineMode(conn);
}
int PQexitPipelineMode(PGconn* conn) {
  return libpq().exitPipelineMode(conn);
}
int PQpipelineSync(PGconn* conn) {
  return libpq().pipelineSync(conn);
}
int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  return libpq().sendPrepare(conn, stmtName, query, nParams, paramTypes);
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
  return libpq().sendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats,
                                   resultFormat);
}
PGresult* PQgetResult(PGconn* conn) {
  return libpq().getResult(conn);
}
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  return libpq().connectStartParams(keywords, values, expand_dbname);
}
PostgresPollingStatusType PQconnectPoll(PGconn* conn) {
  return libpq().connectPoll(conn);
}
int PQsocket(const PGconn* conn) {
  return libpq().socket(conn);
}
int PQsetnonblocking(PGconn* conn, int arg) {
  return libpq().setnonblocking(conn, arg);
}
int PQflush(PGconn* conn) {
  return libpq().flush(conn);
}
int PQconsumeInput(PGconn* conn) {
  return libpq().consumeInput(conn);
}
int PQisBusy(PGconn* conn) {
  return libpq().isBusy(conn);
}
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
  return libpq().sendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                                 resultFormat);
}
PGcancel* PQgetCancel(PGconn* conn) {
  return libpq().getCancel(conn);
}
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
  return libpq().cancel(cancel, errbuf, errbufsize);
}
void PQfreeCancel(PGcancel* cancel) {
  libpq().freeCancel(cancel);
}

}  // extern "C"
#pragma GCC visibility pop
