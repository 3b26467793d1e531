/*
 * Checks a panel project without an operator: first its files, then its page. runCheck() opens one
 * PanelHost to gather facts about the project and gives them to checkProjectFiles(). It then opens
 * a fresh host for each chosen machine and resolution, runs one cycle and adds what pageFindings()
 * and linkFailure() tell. Findings and reasons why the check could not run are kept apart to the
 * end, where a reason outweighs a finding in the exit status.
 */
#include "check_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/link/link.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/users.h"
#include "project_check.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"

namespace panel::app {

namespace {

// Only tarvo::Failure, from the read or the conversion, gives the fallback; other exceptions go on
// to the handler in runCheck().
int itemOr(host::PanelHost& host, const char* name, int fallback) {
  try {
    return static_cast<int>(tarvo::CInt(host.readItem(name)));
  } catch (const tarvo::Failure&) {
    return fallback;
  }
}

// Starts the page and runs it for one cycle: the machine's first step, the
// first cyclic read.
void runOneCycle(host::PanelHost& host) {
  // The simulation steps before the tick, so the first cyclic read meets the values of one step.
  // Events are handled before and after the tick, so that work queued by it is done before the
  // findings are read. A host without a simulated machine skips the step.
  host.create();
  host.show();
  if (auto* m = host.simulatedMachine()) m->step();
  host::PanelHost::processEvents();
  host.tick(1);
  host::PanelHost::processEvents();
}

}  // namespace

// Reads what the host has gathered so far, so the page has to have run before. Unknown items are
// kept aside and named once each, however many reports they caused.
std::vector<Finding> pageFindings(host::PanelHost& host) {
  std::vector<Finding> out;
  for (const std::string& m : host.messages()) {
    out.push_back({"", 0, "message-box", m, "the operator has to close it", 1});
  }
  std::vector<std::string> unknown;
  for (const host::ErrorReport& r : host.errorReports()) {
    // The procedure is what follows the last '#': "a#b#c" gives "c", and a message without one is
    // taken whole.
    const auto at = r.message.rfind('#');
    const std::string procedure = at == std::string::npos ? r.message : r.message.substr(at + 1);
    if (static_cast<std::int32_t>(r.number) == tarvo::fehler::UnbekanntesItem) {
      // The item's name stands between the first and the last quote of the description. With fewer
      // than two quotes the whole description serves as the name.
      const auto from = r.description.find('\'');
      const auto to = r.description.rfind('\'');
      std::string name = from != std::string::npos && to > from
                             ? r.description.substr(from + 1, to - from - 1)
                             : r.description;
      if (std::find(unknown.begin(), unknown.end(), name) == unknown.end())
        unknown.push_back(std::move(name));
      continue;
    }
    out.push_back({"", 0, "report", tarvo::zahlText(r.number) + " " + r.description,
                   "the header shows a warning sign (first from " + procedure + ")", 1});
  }
  if (auto* footer = host.footer()) {
    for (int k = 1; k <= family::Footer::kKeys; ++k) {
      const auto& key = footer->key(k);
      // A key with no picture set is no finding; only one whose picture is named but not shown is.
      if (!key.picture.empty() && !footer->pictureShown(k)) {
        out.push_back({"", 0, "missing-picture",
                       "the picture " + key.picture + " of key F" + std::to_string(k) + " cannot be shown",
                       "the key shows no picture", 1});
      }
    }
  }
  for (const std::string& n : unknown) {
    out.push_back({"Runtime/items.txt", 0, "unknown-item",
                   "the control reads the item " + n + ", which is not defined", "it reads as failing", 1});
  }
  return out;
}

// Names each channel that is down, joined as "channel A: reason; channel B: no answer yet". The
// result is empty when there is no link, when all channels are up, and when the channel file was
// refused, which runCheck() reports as a finding instead.
std::string linkFailure(host::PanelHost& host) {
  link::Link* l = host.controllerLink();
  if (l == nullptr || !l->file().ok()) return {};
  std::string why;
  for (const auto& s : l->channelStates()) {
    if (s.up) continue;
    why += (why.empty() ? "" : "; ") + std::string("channel ") + s.name + ": " +
           (s.reason.empty() ? std::string("no answer yet") : s.reason);
  }
  return why;
}

int runCheck(const CheckRequest& request) {
  const host::Options& base = request.options;
  std::vector<Finding> found;
  std::vector<std::string> couldNotRun;
  ProjectFacts facts;
  facts.panelDir = base.panelDir;
  facts.language = base.language.value_or("");
  std::vector<int> machines;
  std::vector<int> resolutions;
  try {
    // This host only answers questions about the project and never shows a page. It is gone at the
    // end of the try block, before the hosts of the pages are made.
    host::PanelHost first(base);
    // A count that is missing or below 1 still gives one machine to check.
    const int count = std::max(1, itemOr(first, tarvo::namen::kMaschinenAnzahl, 1));
    const int project = itemOr(first, tarvo::namen::kAufloesung, 1280);
    facts.machines = count;
    facts.ocx = first.modulePath().stem().string();
    for (int m = 1; m <= count; ++m) {
      try {
        facts.designations.push_back(tarvo::CStr(first.readItem(tarvo::namen::maschinenBez(m))));
      } catch (const tarvo::Failure&) {
        // An empty entry keeps the places in step: the designation of machine m stays at index m -
        // 1.
        facts.designations.emplace_back();
      }
    }
    // Holds first by reference, so it can be called only inside this block, where
    // checkProjectFiles() runs.
    facts.fullName = [&first](const std::string& n) { return first.environment().VollerPfad(n); };
    // A set, so the level of the running panel and those of the users come out sorted and without
    // repeats.
    std::set<int> levels = {itemOr(first, tarvo::namen::kPasswort, 0)};
    try {
      const runtime::UserFile users = runtime::UserFile::load(runtime::UserFile::fileOf(base.panelDir));
      for (const auto& u : users.users()) levels.insert(u.level);
    } catch (const std::exception&) {
      // A damaged user file is a finding of its own.
    }
    facts.levels.assign(levels.begin(), levels.end());

    // Can be checked only now that the project's count is known; it applies even when all machines
    // are asked for.
    if (base.machine && (*base.machine < 1 || *base.machine > count)) {
      std::fprintf(stderr, "tarvo-panel: --machine %d is outside 1 ... %d, the machines of the project\n",
                   *base.machine, count);
      return 2;
    }
    if (request.allMachines) {
      for (int m = 1; m <= count; ++m) machines.push_back(m);
    } else {
      // The machine asked for comes first, then the one the project has as current, then 1.
      machines.push_back(base.machine.value_or(itemOr(first, tarvo::namen::kAktuelleMaschine, 1)));
    }
    if (request.allResolutions) {
      resolutions = {800, 1024, 1280};
    } else {
      resolutions.push_back(base.resolution.value_or(project));
    }
    facts.resolutions = resolutions;
    found = checkProjectFiles(facts);
    // Problems the runtime met reading its files that no check above names.
    for (const std::string& e : first.projectErrors()) {
      // These messages are left to the file checks that ran just above, so they are not reported
      // twice.
      if (e.starts_with("Runtime/items.txt:") || e.find("IdleLogout") != std::string::npos ||
          e.starts_with("Runtime/panel.ini: [Audit]"))
        continue;
      const std::string file = e.substr(0, e.find(':'));
      if (std::any_of(found.begin(), found.end(),
                      [&](const Finding& f) { return f.file == file && f.line == 0; }))
        continue;
      // Skips the file name, the colon and the space: "Runtime/panel.ini: bad" has a name of 17
      // characters, so the text starts at 19. A message without a colon is all file name; min()
      // then gives an empty text where substr would throw.
      found.push_back({file, 0, "file-refused", e.substr(std::min(e.size(), file.size() + 2)), "", 1});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-panel: the check could not run: %s\n", e.what());
    return 2;
  }

  // The page of each machine at each resolution.
  for (const int m : machines) {
    for (const int r : resolutions) {
      // Each page gets its own copy of the options and its own host, so messages and reports of
      // one page do not show up in the next.
      host::Options o = base;
      o.machine = m;
      o.resolution = r;
      try {
        host::PanelHost host(o);
        runOneCycle(host);
        std::vector<Finding> page = pageFindings(host);
        if (link::Link* l = host.controllerLink(); l != nullptr && !l->file().ok()) {
          // Every report of the page follows from the refused channel file,
          // whose lines are listed above.
          const auto reports =
              std::count_if(page.begin(), page.end(), [](const Finding& f) { return f.kind == "report"; });
          std::erase_if(page, [](const Finding& f) { return f.kind == "report"; });
          page.push_back(
              {"Runtime/channels.txt", 0, "link-refused",
               "the channel file is refused" +
                   (l->errors().empty() ? std::string() : ": " + l->errors().front()) +
                   (reports > 0 ? " (" + std::to_string(reports) + " reports of the page follow from it)"
                                : std::string()),
               "the page shows no machine values", 1});
        }
        // Not reached with a reason when the file was refused, as linkFailure() is empty then.
        // Here the reports are dropped because a silent controller explains them, and the run ends
        // with status 2.
        if (const std::string why = linkFailure(host); !why.empty()) {
          couldNotRun.push_back("the controller did not answer: " + why);
          std::erase_if(page, [](const Finding& f) { return f.kind == "report"; });
        }
        for (Finding& f : page) {
          // A picture the file check found missing is named once, there;
          // so is the message box the control shows for it.
          const bool named = std::any_of(found.begin(), found.end(), [&](const Finding& g) {
            if (g.kind != "missing-picture") return false;
            // The name starts 8 characters after "picture " begins and ends at the next space:
            // "the picture key.bmp of key F3" gives "key.bmp".
            const auto from = g.what.find("picture ") + 8;
            const std::string picture = g.what.substr(from, g.what.find(' ', from) - from);
            return f.what.find(picture) != std::string::npos;
          });
          if (named && (f.kind == "missing-picture" || f.kind == "message-box")) continue;
          found.push_back(std::move(f));
        }
        host.terminate();
      } catch (const std::exception& e) {
        // A page that fails is noted and the remaining machines and resolutions are still checked.
        couldNotRun.emplace_back(e.what());
      }
    }
  }

  found = folded(found);
  for (const Finding& f : found) std::printf("%s\n", (request.json ? asJson(f) : asText(f)).c_str());
  std::vector<std::string> reasons;
  for (const std::string& c : couldNotRun) {
    // The same reason tends to come from every page: four machines at three resolutions would say
    // it twelve times.
    if (std::find(reasons.begin(), reasons.end(), c) == reasons.end()) reasons.push_back(c);
  }
  for (const std::string& c : reasons)
    std::fprintf(stderr, "tarvo-panel: the check could not run: %s\n", c.c_str());
  // The findings are printed by now, but they may be incomplete, so the status is 2 and not 1.
  if (!reasons.empty()) return 2;
  // Left out with JSON, where standard output holds nothing but the findings.
  if (found.empty() && !request.json) std::printf("%s: no findings\n", base.panelDir.string().c_str());
  return found.empty() ? 0 : 1;
}

}  // namespace panel::app
