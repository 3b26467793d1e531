// tarvo-panel: the operator panel in a window, on a panel project (by default
// the working copy of the sample project that the build lays out), with the
// simulated machine as its controller. --screenshot renders the panel
// offscreen instead and writes it as a PNG; --check runs the page once
// headless and lists what an operator would meet (message boxes, reports,
// missing pictures, unknown items).
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit_command.h"
#include "check_command.h"
#include "command_line.h"
#include "installed.h"
#include "panel/family/footer.h"
#include "panel/host/panel_host.h"
#include "panel/host/threads_gone.h"
#include "panel/machine/simulated_machine.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/window_close.h"
#include "pictures_command.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"
#include "users_command.h"

namespace {

constexpr const char* kHelp =
    "usage: tarvo-panel [options]\n"
    "\n"
    "The Tarvo operator panel on a panel project, with the simulated machine.\n"
    "\n"
    "  --panel DIR          the panel project (default: the installed sample project,\n"
    "                       else the one built at " TARVO_SAMPLE_PANEL
    ")\n"
    "  --machine N          the machine shown (panel item Ch-1.intern<.aktuelle_maschine>)\n"
    "  --level N            the access level (Ch-1.intern<.passwort>; 5 is service)\n"
    "  --resolution W       the panel width: 800, 1024 or 1280 (parameter<.aufloesung>);\n"
    "                       with --check also \"all\"\n"
    "  --language L         de, en or ar (Arabic is written right to left)\n"
    "  --screenshot FILE    render offscreen after the start and the first cyclic\n"
    "                       read, write a PNG of exactly the panel's size, exit\n"
    "  --check              check the project's files and start the page headless for\n"
    "                       one cycle; list every mistake an operator would meet as\n"
    "                       FILE:LINE: KIND: what; what the panel does instead.\n"
    "                       Exit 0 clean, 1 findings, 2 the check could not run\n"
    "                       (see docs/panel-check.md)\n"
    "  --all                with --check: the page of every machine of the project\n"
    "  --json               with --check: the findings as JSON lines\n"
    "  --fullscreen         the window full screen, the cursor hidden (a kiosk)\n"
    "  --controller         talk to the controllers of the project's Runtime/channels.txt\n"
    "                       (e.g. tarvo-machine) instead of simulating the machines\n"
    "  --module FILE        the control module (default: Tarvo.so of the build)\n"
    "  -h, --help, --version\n"
    "\n"
    "tarvo-panel users add|remove|list manages the panel's users (see\n"
    "tarvo-panel users --help); tarvo-panel pictures writes or compares the\n"
    "pages of a project as PNG files (see tarvo-panel pictures --help);\n"
    "tarvo-panel audit verify|export checks the audit trail and writes a period\n"
    "of it for an auditor (see tarvo-panel audit --help).\n";

struct Args {
  panel::host::Options options;
  std::optional<std::string> screenshot;
  bool check = false;
  bool all = false;
  bool allResolutions = false;
  bool json = false;
  bool fullscreen = false;
};

[[noreturn]] void usageError(const std::string& what) {
  panel::app::exitWrongArgument("tarvo-panel", what);
}

int number(std::string_view opt, const std::string& text) {
  const auto v = panel::app::wholeNumber(text, -32768, 32767);
  if (!v) usageError(std::string(opt) + " needs a whole number, not '" + text + "'");
  return static_cast<int>(*v);
}

Args parse(int argc, char** argv) {
  Args a;
  a.options.panelDir = panel::app::samplePanel(TARVO_SAMPLE_PANEL);
  a.options.modulePath = panel::app::installedModule();
  a.options.headless = false;
  std::optional<std::string> panelDir;
  std::optional<std::string> modulePath;
  std::optional<std::string> machine;
  std::optional<std::string> level;
  std::optional<std::string> resolution;
  std::optional<std::string> language;
  const auto status = panel::app::parseCommandLine(
      {"tarvo-panel", kHelp, std::string("tarvo-panel ") + TARVO_VERSION}, argc, argv, [&](CLI::App& cli) {
        cli.add_option("--panel", panelDir);
        cli.add_option("--module", modulePath);
        cli.add_option("--machine", machine);
        cli.add_option("--level", level);
        cli.add_option("--resolution", resolution);
        cli.add_option("--language", language);
        cli.add_option("--screenshot", a.screenshot);
        cli.add_flag("--check", a.check);
        cli.add_flag("--all", a.all);
        cli.add_flag("--json", a.json);
        cli.add_flag("--fullscreen", a.fullscreen);
        cli.add_flag("--controller", a.options.controller);
      });
  if (status) std::exit(*status);
  if (panelDir) a.options.panelDir = *panelDir;
  if (modulePath) a.options.modulePath = *modulePath;
  if (machine) a.options.machine = number("--machine", *machine);
  if (level) a.options.level = number("--level", *level);
  if (resolution && *resolution == "all") {
    a.allResolutions = true;
  } else if (resolution) {
    const int r = number("--resolution", *resolution);
    if (r != 800 && r != 1024 && r != 1280) usageError("--resolution is 800, 1024 or 1280");
    a.options.resolution = r;
  }
  if (language) {
    if (*language != "de" && *language != "en" && *language != "ar") usageError("--language is de, en or ar");
    a.options.language = *language;
  }
  return a;
}

bool displayAvailable() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;  // the user chose a platform
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "users") {
    return panel::app::runUsersCommand(argc - 1, argv + 1, panel::app::samplePanel(TARVO_SAMPLE_PANEL));
  }
  if (argc > 1 && std::string_view(argv[1]) == "audit") {
    return panel::app::runAuditCommand(argc - 1, argv + 1, panel::app::samplePanel(TARVO_SAMPLE_PANEL));
  }
  if (argc > 1 && std::string_view(argv[1]) == "pictures") {
    return panel::app::runPicturesCommand(argc - 1, argv + 1, panel::app::samplePanel(TARVO_SAMPLE_PANEL));
  }
  Args args = parse(argc, argv);
  if (!args.check && (args.all || args.json || args.allResolutions))
    usageError("--all, --json and --resolution all go with --check");
  if (args.screenshot || args.check) panel::app::quietRuntimeDirWarning();
  if (args.screenshot || args.check) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    args.options.headless = true;
    args.options.manualTimers = true;
  } else if (!displayAvailable()) {
    std::fprintf(stderr,
                 "tarvo-panel: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set),\n"
                 "so the panel cannot open its window. To see the panel without a display, take a\n"
                 "screenshot:\n"
                 "    tarvo-panel --screenshot panel.png\n");
    return 3;
  }

  // Before the application: it waits for Qt's threads once the application is gone.
  const panel::host::OtherThreadsGone threadsGone;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvo");
  if (args.check) {
    return panel::app::runCheck({args.options, args.all, args.allResolutions, args.json});
  }
  try {
    panel::host::PanelHost host(args.options);
    for (const std::string& e : host.projectErrors())
      std::fprintf(stderr, "tarvo-panel: warning: %s\n", e.c_str());
    if (args.options.machine) {
      // A machine the project does not have shows a page of zeros.
      int count = 0;
      try {
        count = static_cast<int>(tarvo::CInt(host.readItem(tarvo::namen::kMaschinenAnzahl)));
      } catch (const tarvo::Failure&) {
        count = 0;
      }
      if (*args.options.machine < 1 || (count > 0 && *args.options.machine > count)) {
        usageError("--machine " + std::to_string(*args.options.machine) + " is outside 1 ... " +
                   std::to_string(std::max(count, 1)) + ", the machines of the project");
      }
    }
    host.create();
    host.show();
    // The keys the runtime serves, also for a screenshot: its keys look as
    // the window's do.
    panel::screens::RuntimeKeysOptions keyOptions;
    keyOptions.version = TARVO_VERSION;
    panel::screens::RuntimeKeys keys(host, keyOptions);
    if (args.screenshot) {
      // Let the machine run up for two seconds, then the first cyclic read
      // by the timer, so the gauges and output rows show live values.
      if (auto* m = host.simulatedMachine()) {
        for (int i = 0; i < 10; ++i) m->step();
      }
      panel::host::PanelHost::processEvents();
      host.tick(1);
      const QImage img = host.shown();
      if (img.isNull() || !img.save(QString::fromStdString(*args.screenshot), "PNG")) {
        std::fprintf(stderr, "tarvo-panel: cannot write the screenshot %s\n", args.screenshot->c_str());
        return 1;
      }
      std::printf("%s (%dx%d)\n", args.screenshot->c_str(), img.width(), img.height());
      // The picture is written; a page with a missing picture or a message
      // box is not the page the project means, and says so.
      // A controller that did not answer leaves the page without machine
      // values: said once, not as the reports that follow from it.
      const std::string down = panel::app::linkFailure(host);
      bool faulty = false;
      for (const panel::app::Finding& f : panel::app::folded(panel::app::pageFindings(host))) {
        if (!down.empty() && f.kind == "report") continue;
        std::fprintf(stderr, "tarvo-panel: %s\n", panel::app::asText(f).c_str());
        faulty = faulty || f.kind == "missing-picture" || f.kind == "message-box";
      }
      host.terminate();
      if (!down.empty()) {
        std::fprintf(stderr,
                     "tarvo-panel: the picture shows no machine values: the controller did not answer: %s\n",
                     down.c_str());
        return 2;
      }
      return faulty ? 1 : 0;
    }
    // A log-in, a change of machine or of language starts the page again in a
    // new panel widget: the window keeps its place, and only closing it ends
    // the panel.
    QApplication::setQuitOnLastWindowClosed(false);
    // Closing the window or a stop signal end the panel; the
    // host's orderly end follows once the event loop has returned.
    panel::screens::WindowClose closing(host, keys);
    closing.closeOnStopSignals();
    // A kiosk: the page fills the screen, also after each restart, and a
    // touch panel shows no cursor.
    const bool fullscreen = args.fullscreen;
    if (fullscreen) {
      QApplication::setOverrideCursor(Qt::BlankCursor);
      if (QWidget* w = host.panel()) w->showFullScreen();
    }
    keys.pageRestarted = [&host, &closing, fullscreen] {
      if (QWidget* w = host.panel()) {
        if (fullscreen) {
          w->showFullScreen();
        } else {
          w->move(closing.place());
        }
      }
    };
    const int status = QApplication::exec();
    closing.end();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-panel: %s\n", e.what());
    return 1;
  }
}
