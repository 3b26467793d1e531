/*
 * Links a new audit line to the one before it, and finds the first kept line that no longer fits.
 * Writing and checking share hashOf, so both see a line in the same canonical form. readKept
 * delivers the lines oldest first, the order verify and compare rely on. verify judges the files
 * by themselves; lines cut off at the end break no link there, so compare finds those against a
 * copy. No state is kept between calls.
 */
#include "panel/runtime/audit_chain.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "panel/json/json.h"
#include "tarvo/platform/beneath.h"

namespace panel::runtime::audit {

namespace {

// Only object keys are sorted; array elements keep their order, since it is part of the content.
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
json::Json sorted(const json::Json& j) {
  if (j.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& e : j) out.push_back(sorted(e));
    return out;
  }
  if (!j.is_object()) return j;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  json::Json out = json::Json::object();
  for (const std::string& k : keys) out[k] = sorted(j.at(k));
  return out;
}

// Hashes without a key, so a check needs nothing but the line itself. Each byte gives two digits,
// high half first.
std::string hashText(std::string_view text) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof out);
  for (const unsigned char b : out) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Read as a double, the type chainAfter stores; whole numbers stay exact up to 2^53.
std::optional<std::int64_t> seqOf(const json::Json& line) {
  const json::Json* s = json::member(line, "seq");
  if (s == nullptr || !s->is_number()) return std::nullopt;
  return static_cast<std::int64_t>(s->get<double>());
}

// An empty string is a value here, not nullopt: the first line of a trail has an empty prev and
// still counts as chained.
std::optional<std::string> prevOf(const json::Json& line) {
  const json::Json* p = json::member(line, "prev");
  if (p == nullptr || !p->is_string()) return std::nullopt;
  return p->get<std::string>();
}

std::string where(const Line& l) {
  return l.source + ":" + std::to_string(l.number);
}

}  // namespace

std::string canonical(const json::Json& line) {
  return json::write(sorted(line));
}

// Parsing and rewriting first makes spacing and key order irrelevant: {"b":1, "a":2} and
// {"a":2,"b":1} get the same hash.
std::string hashOf(std::string_view line) {
  if (const auto j = json::parse(line); j && j->is_object()) return hashText(canonical(*j));
  return hashText(line);
}

// When the previous text is no object or has no seq, numbering starts at 1, yet prev still holds
// that text's hash. The first chained line after an unchained one thus has seq 1 and a prev that
// is not empty.
void chainAfter(json::Json& line, std::string_view previous) {
  std::int64_t seq = 1;
  if (!previous.empty()) {
    if (const auto p = json::parse(previous); p && p->is_object()) {
      if (const auto s = seqOf(*p)) seq = *s + 1;
    }
  }
  line["seq"] = static_cast<double>(seq);
  line["prev"] = previous.empty() ? std::string() : hashOf(previous);
}

const char* kindName(Misfit::Kind kind) {
  switch (kind) {
    case Misfit::Kind::Changed: return "changed";
    case Misfit::Kind::Removed: return "removed";
    case Misfit::Kind::Reordered: return "reordered";
    case Misfit::Kind::NotALine: return "not a line";
    case Misfit::Kind::Unchained: return "unchained";
  }
  return "changed";
}

// Parses all lines before checking a link, since the second pass looks ahead to later lines. A
// text that is no JSON object is therefore reported even if an earlier line breaks the chain.
// Checking stops at the first misfit, and lines then counts up to and including the line where it
// was noticed.
Verdict verify(const std::vector<Line>& lines) {
  Verdict v;
  struct Parsed {
    std::optional<std::int64_t> seq;
    std::optional<std::string> prev;
  };
  std::vector<Parsed> parsed(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto j = json::parse(lines[i].text);
    if (!j || !j->is_object()) {
      v.lines = i + 1;
      v.misfit = Misfit{Misfit::Kind::NotALine, lines[i], "no audit line (not a JSON object)"};
      return v;
    }
    parsed[i] = {seqOf(*j), prevOf(*j)};
  }
  bool chained = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    v.lines = i + 1;
    const Parsed& p = parsed[i];
    if (!p.seq || !p.prev) {
      if (!chained) {
        ++v.unchained;
        continue;
      }
      v.misfit = Misfit{Misfit::Kind::Unchained, lines[i], "carries no seq and prev"};
      return v;
    }
    const bool first = !chained;
    chained = true;
    // The oldest kept line chains to a line dropped with the oldest file.
    if (i == 0) continue;
    const std::optional<std::int64_t> before = parsed[i - 1].seq;
    if (*p.prev == hashOf(lines[i - 1].text)) {
      // A matching hash is not enough: the numbers must also run on, so seq 7 linked correctly to
      // seq 5 is still a misfit.
      if (before && *p.seq != *before + 1) {
        v.misfit = Misfit{Misfit::Kind::Changed, lines[i],
                          "seq " + std::to_string(*p.seq) + " follows seq " + std::to_string(*before)};
        return v;
      }
      continue;
    }
    // The line before has no complete chain of its own, so its number cannot tell a gap from a
    // move, and the broken link is laid on that line.
    if (first || !before) {
      v.misfit =
          Misfit{Misfit::Kind::Changed, lines[i - 1], "the first chained line after it holds another hash"};
      return v;
    }
    // A repeated line ends up here too: in 4, 5, 5 the second 5 links to 4, not to the 5 before
    // it.
    if (*p.seq <= *before) {
      v.misfit = Misfit{Misfit::Kind::Reordered, lines[i],
                        "seq " + std::to_string(*p.seq) + " stands after seq " + std::to_string(*before)};
      return v;
    }
    // With seq 8 after seq 4, the numbers 5 to 7 are looked for further down. Finding one of them
    // means the lines were moved; finding none means they were removed.
    if (*p.seq > *before + 1) {
      // Missing here; found further on, they were put elsewhere.
      for (std::size_t k = i + 1; k < lines.size(); ++k) {
        if (parsed[k].seq && *parsed[k].seq > *before && *parsed[k].seq < *p.seq) {
          v.misfit = Misfit{Misfit::Kind::Reordered, lines[i],
                            "seq " + std::to_string(*p.seq) + " stands before seq " +
                                std::to_string(*parsed[k].seq) + " (" + where(lines[k]) + ")"};
          return v;
        }
      }
      const std::int64_t from = *before + 1;
      const std::int64_t to = *p.seq - 1;
      v.misfit = Misfit{Misfit::Kind::Removed, lines[i],
                        from == to ? "seq " + std::to_string(from) + " is missing before it"
                                   : "seq " + std::to_string(from) + " to " + std::to_string(to) +
                                         " are missing before it"};
      return v;
    }
    // In order, yet the link does not hold: the line before was changed,
    // unless this line's own chain is what was changed (the line after it
    // does not confirm it either).
    const bool confirmed =
        i + 1 < lines.size() && parsed[i + 1].prev && *parsed[i + 1].prev == hashOf(lines[i].text);
    if (confirmed || i + 1 == lines.size()) {
      v.misfit = Misfit{Misfit::Kind::Changed, lines[i - 1],
                        "not the line that was written: the line after it holds another hash"};
    } else {
      v.misfit =
          Misfit{Misfit::Kind::Changed, lines[i], "not the line that was written: its chain was changed"};
    }
    return v;
  }
  return v;
}

// A changed line is reported ahead of a missing end, because the loop over the files returns at
// once. Lines without a seq are passed over on both sides. With files up to seq 40 and a copy up
// to 43, the finding names 41 to 43.
std::optional<Misfit> compare(const std::vector<Line>& files, const std::vector<Line>& copy) {
  std::map<std::int64_t, const Line*> bySeq;
  std::optional<std::int64_t> copyLast;
  for (const Line& l : copy) {
    const auto j = json::parse(l.text);
    if (!j || !j->is_object()) continue;
    if (const auto s = seqOf(*j)) {
      // Keeps the first line of a repeated seq; the pointers refer into copy, which outlives the
      // map.
      bySeq.emplace(*s, &l);
      copyLast = std::max(copyLast.value_or(*s), *s);
    }
  }
  std::optional<std::int64_t> filesLast;
  for (const Line& l : files) {
    const auto j = json::parse(l.text);
    if (!j || !j->is_object()) continue;
    const auto s = seqOf(*j);
    if (!s) continue;
    filesLast = std::max(filesLast.value_or(*s), *s);
    const auto it = bySeq.find(*s);
    if (it != bySeq.end() && hashOf(it->second->text) != hashOf(l.text)) {
      return Misfit{Misfit::Kind::Changed, l, "the copy " + where(*it->second) + " holds another line"};
    }
  }
  if (filesLast && copyLast && *copyLast > *filesLast && !files.empty()) {
    return Misfit{Misfit::Kind::Removed, files.back(),
                  "the copy holds seq " + std::to_string(*filesLast + 1) + " to " +
                      std::to_string(*copyLast) + " after it"};
  }
  return std::nullopt;
}

std::vector<Line> readKept(const std::filesystem::path& panelFolder, std::vector<std::string>* files) {
  std::vector<Line> out;
  tarvo::platform::Opened dir = tarvo::platform::openFolderBeneath(panelFolder, "Log", false);
  if (!dir) {
    if (dir.missing()) return out;
    throw std::runtime_error("Log: " + dir.error);
  }
  // Oldest first: the rotated files from the highest number down, then the
  // file being written.
  std::vector<std::string> names;
  // Counting down puts the oldest file first. All 99 names are tried, so a gap in the numbering
  // does not end the search.
  for (int i = 99; i >= 1; --i) names.push_back("audit." + std::to_string(i) + ".jsonl");
  names.emplace_back("audit.jsonl");
  for (const std::string& name : names) {
    tarvo::platform::Opened f = tarvo::platform::openIn(dir.file.get(), name, tarvo::platform::Access::Read);
    if (!f) {
      if (f.missing()) continue;
      throw std::runtime_error("Log/" + name + ": " + f.error);
    }
    std::string text;
    std::string error;
    if (!tarvo::platform::readWhole(f.file.get(), kKeptFileLimit, text, error)) {
      throw std::runtime_error("Log/" + name + ": " + error);
    }
    const std::string source = "Log/" + name;
    if (files != nullptr) files->push_back(source);
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++number;
      if (end > start) out.push_back(Line{source, number, text.substr(start, end - start)});
      start = end + 1;
    }
  }
  return out;
}

}  // namespace panel::runtime::audit
