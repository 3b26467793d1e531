/*
 * Checks and exports the audit trail of a panel project. runAuditCommand() judges the whole
 * command line before it touches a file, then hands over to verify() or exportLines(), which both
 * get their lines from readKept(). verify() checks the chain of the files and, when an AuditServer
 * is set, that of the copy serverCopy() fetches, and then compares the two. exportLines() picks
 * lines by time and builds the whole output in memory before writing it. The functions share no
 * state, and each outcome is an exit status.
 */
#include "audit_command.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "panel/json/json.h"
#include "panel/runtime/audit_chain.h"
#include "panel/runtime/panel_settings.h"
#include "panel/runtime/runtime.h"
#include "panel/store/postgres.h"

namespace panel::app {

namespace {

constexpr const char* kUsage =
    "usage: tarvo-panel audit [--panel DIR] verify\n"
    "       tarvo-panel audit [--panel DIR] export [--from T] [--to T] --format csv|json\n"
    "\n"
    "verify checks every kept file of Log/audit.jsonl, oldest first: each line must\n"
    "carry the hash of the line before it and the next sequence number. The first\n"
    "line that does not fit is named (FILE:LINE: changed|removed|reordered|...).\n"
    "With Runtime/panel.ini's AuditServer, the copy on that server is checked too:\n"
    "its chain, and against the files (a line the files hold otherwise, lines\n"
    "removed at the end of the files).\n"
    "Exit 0 every line fits, 1 one does not, 2 wrong use or the trail cannot be read.\n"
    "\n"
    "export writes the lines of the kept files whose time lies from --from to --to\n"
    "(UTC, a beginning of 2026-12-22T16:10:00.000, e.g. 2026-12-22 or\n"
    "2026-12-22T16:10; --to takes in all that begins so) to standard output, as CSV\n"
    "with a header line or as a JSON array of the lines.\n";

int usage(const std::string& what) {
  return wrongArgument("tarvo-panel audit", what);
}

// A beginning of a time as the trail writes it: digits where it has
// digits, its separators where it has them; a trailing Z is dropped.
bool validTime(std::string& t) {
  static constexpr std::string_view kShape = "0000-00-00T00:00:00.000";
  // Dropped from the caller's own string, since exportLines() compares with times whose Z is cut
  // off as well.
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  // The shortest beginning is a year. The upper limit also keeps kShape[i] below within the shape.
  if (t.size() < 4 || t.size() > kShape.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool digit = t[i] >= '0' && t[i] <= '9';
    if (kShape[i] == '0' ? !digit : t[i] != kShape[i]) return false;
  }
  // A beginning ends on a whole part, not inside one.
  return t.size() == kShape.size() || kShape[t.size()] != '0';
}

// The columns of the CSV, in this order; what a line holds beyond them
// is in "more".
constexpr const char* kColumns[] = {"seq",     "time",     "panel",  "machine",    "who",         "user",
                                    "level",   "event",    "item",   "row",        "old",         "new",
                                    "changes", "takeover", "reason", "secondUser", "secondLevel", "lower",
                                    "upper",   "rowLevel", "prev"};

// A field with a comma, a quote or a line break is put in quotes and its own quotes are doubled:
// a,"b" becomes "a,""b""". Others pass unchanged.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Strings go in without JSON quotes. A null is written as the word, so it can be told from a
// member the line does not have, whose cell stays empty.
std::string cell(const json::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "null";
  return json::write(v);
}

void say(const runtime::audit::Misfit& m) {
  std::printf("%s:%zu: %s: %s\n", m.line.source.c_str(), m.line.number, runtime::audit::kindName(m.kind),
              m.what.c_str());
}

// The copy on the server of Runtime/panel.ini's AuditServer, as lines named
// "<server>/audit_trail" numbered by their id; nothing without a server.
// Raises what the server or the link file raise.
std::optional<std::vector<runtime::audit::Line>> serverCopy(const std::string& panel,
                                                            const std::vector<runtime::audit::Line>& files,
                                                            std::string& server) {
  const runtime::PanelSettings settings = runtime::PanelSettings::load(panel);
  // No value means that no server is set. A server without matching records gives an empty vector
  // instead, which verify() still checks and compares.
  if (settings.auditServer.empty()) return std::nullopt;
  const auto link =
      store::readServerLink((std::filesystem::path(panel) / settings.auditServer).string(), panel);
  if (!link)
    throw std::runtime_error("Runtime/panel.ini: AuditServer: " + settings.auditServer +
                             " is no preset link file");
  // Handed back through the reference for the caller's closing message.
  server = store::serverName(link->conninfo);
  // The lines of every writer of these files, under the names they gave.
  std::set<std::string> names{runtime::panelName(settings)};
  // The name set today comes first, so there is one to ask for even when the files are empty; the
  // names in the lines add those the panel had before. Lines without a readable "panel" string add
  // none, and the set drops repeats.
  for (const runtime::audit::Line& l : files) {
    const auto j = json::parse(l.text);
    if (const json::Json* p = j ? json::member(*j, "panel") : nullptr; p != nullptr && p->is_string())
      names.insert(p->get<std::string>());
  }
  std::vector<runtime::audit::Line> lines;
  for (const store::ServerAuditRecord& r :
       store::readServerAudit(link->conninfo, std::vector<std::string>(names.begin(), names.end()))) {
    lines.push_back({server + "/audit_trail", static_cast<std::size_t>(r.id), r.record});
  }
  return lines;
}

int verify(const std::string& panel) {
  std::vector<std::string> files;
  std::vector<runtime::audit::Line> lines;
  try {
    lines = runtime::audit::readKept(panel, &files);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-panel audit: %s\n", e.what());
    return 2;
  }
  // Carries the result of the files past the server check: a misfit in the files does not stop the
  // copy from being checked too.
  int status = 0;
  const runtime::audit::Verdict v = runtime::audit::verify(lines);
  if (v.misfit) {
    say(*v.misfit);
    status = 1;
  } else {
    std::printf("%zu lines in %zu files fit the chain", v.lines, files.size());
    if (v.unchained > 0) std::printf(" (the first %zu written before it was chained)", v.unchained);
    std::printf("\n");
  }
  std::string server;
  std::optional<std::vector<runtime::audit::Line>> copy;
  try {
    copy = serverCopy(panel, lines, server);
  } catch (const std::exception& e) {
    std::printf("the server's copy could not be read: %s\n", e.what());
    // A misfit already found outweighs an unreadable server: 0 becomes 2, but 1 stays 1.
    return status == 0 ? 2 : status;
  }
  if (!copy) return status;
  const runtime::audit::Verdict c = runtime::audit::verify(*copy);
  if (c.misfit) {
    say(*c.misfit);
    return 1;
  }
  // Reached only when the copy's own chain fits, so a broken copy is reported by its own line and
  // not as a difference from the files.
  if (const auto m = runtime::audit::compare(lines, *copy)) {
    say(*m);
    return 1;
  }
  std::printf("%zu lines on %s fit the chain and the files\n", c.lines, server.c_str());
  return status;
}

int exportLines(const std::string& panel, const std::string& from, const std::string& to,
                const std::string& format) {
  std::vector<runtime::audit::Line> lines;
  try {
    lines = runtime::audit::readKept(panel);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-panel audit: %s\n", e.what());
    return 2;
  }
  std::string out;
  if (format == "csv") {
    for (const char* c : kColumns) out += std::string(c) + ",";
    out += "more\r\n";
  } else {
    out += "[";
  }
  // Decides the separator between JSON elements and the end of the array: without a matching line
  // the output is "[]".
  bool first = true;
  for (const runtime::audit::Line& l : lines) {
    const auto j = json::parse(l.text);
    // A line that is no JSON object, or has no time as a string, is left out, as the period cannot
    // be applied to it.
    if (!j || !j->is_object()) continue;
    const json::Json* t = json::member(*j, "time");
    if (t == nullptr || !t->is_string()) continue;
    std::string time = t->get<std::string>();
    if (!time.empty() && time.back() == 'Z') time.pop_back();
    // Comparing text gives the order of time, because the parts have fixed widths and run from
    // year to millisecond. A longer time sorts after its own beginning, so --from 2026-12-22 takes
    // in that whole day.
    if (!from.empty() && time < from) continue;
    // The time is cut to the length of --to first: with 2026-12-22, a line of
    // 2026-12-22T16:10:00.000 becomes equal and is kept, while one of 2026-12-23 is greater and is
    // dropped.
    if (!to.empty() && time.substr(0, to.size()) > to) continue;
    if (format == "csv") {
      // Starts as a copy of the whole line and loses each known column in turn, so what is left is
      // what no column shows.
      json::Json more = json::Json::object();
      for (auto it = j->begin(); it != j->end(); ++it) more[it.key()] = it.value();
      for (const char* c : kColumns) {
        if (const json::Json* v = json::member(*j, c)) out += csvField(cell(*v));
        // Written for an absent member too, so every row has the same number of fields as the
        // header.
        out += ",";
        more.erase(c);
      }
      out += csvField(more.empty() ? std::string() : json::write(more)) + "\r\n";
    } else {
      out += first ? "\n" : ",\n";
      out += json::write(*j);
    }
    first = false;
  }
  if (format == "json") out += first ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushed here because a failure to write the buffered rest would otherwise show only at exit,
  // too late for the status.
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int runAuditCommand(int argc, char** argv, const std::string& defaultPanel) {
  std::string panel = defaultPanel;
  std::string command;
  std::string from;
  std::string to;
  std::string format;
  // The empty version leaves --version out of this command.
  const auto status = parseCommandLine({"tarvo-panel audit", kUsage, {}}, argc, argv, [&](CLI::App& cli) {
    cli.add_option("--panel", panel);
    cli.add_option("--from", from);
    cli.add_option("--to", to);
    cli.add_option("--format", format);
    cli.add_option("COMMAND", command);
  });
  if (status) return *status;
  // An empty string stands for an option not given, here and in exportLines().
  if (!from.empty() && !validTime(from)) return usage("--from needs a time such as 2026-12-22T16:10");
  if (!to.empty() && !validTime(to)) return usage("--to needs a time such as 2026-12-22T16:10");
  if (!format.empty() && format != "csv" && format != "json") return usage("--format is csv or json");
  if (!command.empty() && command != "verify" && command != "export") {
    return usage("unknown argument '" + command + "'");
  }
  if (command.empty()) return usage("verify or export?");
  if (command == "verify") {
    // Refused rather than ignored, so nobody takes a check of all files for a check of one period.
    if (!from.empty() || !to.empty() || !format.empty())
      return usage("--from, --to and --format go with export");
    return verify(panel);
  }
  if (format.empty()) return usage("export needs --format csv or json");
  return exportLines(panel, from, to, format);
}

}  // namespace panel::app
