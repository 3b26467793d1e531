// tarvo-machine: the simulated machines of a panel project served as their
// controller over Modbus TCP or RTU, at the addresses and serial lines the
// project's channel file (Runtime/channels.txt) gives them. The simulation is the panel's embedded
// one; only the way to it differs. tarvo-panel --controller talks to it.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "installed.h"
#include "panel/link/channels.h"
#include "panel/link/link.h"
#include "panel/link/serial_server.h"
#include "panel/link/served_items.h"
#include "panel/link/server.h"
#include "panel/machine/simulated_machine.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"
#include "tarvo/platform/profile_read.h"

namespace {

// TARVO_SAMPLE_PANEL is a string literal joined to the text when it is compiled, so the help names
// the path this build was given.
constexpr const char* kHelp =
    "usage: tarvo-machine [options]\n"
    "\n"
    "The simulated machines of a panel project, served over Modbus TCP at the\n"
    "addresses of its Runtime/channels.txt and over Modbus RTU on its serial\n"
    "lines: every channel on its port or device and unit (channels of one port\n"
    "or line and unit share their controller's registers).\n"
    "\n"
    "  --panel DIR     the panel project (default: the installed sample project,\n"
    "                  else the one built at " TARVO_SAMPLE_PANEL
    ")\n"
    "  --listen ADDR   the address to listen on (default: 127.0.0.1, loopback only)\n"
    "  --port N        the port, for a file whose channels all name one controller\n"
    "                  address (default: each channel's; 0: a free one for each)\n"
    "  --device PATH   the serial line to serve on, for a file whose modbus-rtu\n"
    "                  channels all name one line (default: each channel's device;\n"
    "                  the panel's end of a cable is rarely the machine's)\n"
    "  --steps N       apply the setpoints, play N steps of 200 ms at the start,\n"
    "                  then hold still (for screenshots and tests)\n"
    "  --clamp N       keep every setpoint and input above N at N when taking a\n"
    "                  change over, as a controller that limits what it is given\n"
    "\n"
    "Each address holds at most 256 clients (the next is refused), drops a\n"
    "client silent for 60 s and one whose request is not whole 2 s after its\n"
    "first byte; clients are served side by side, a request once it is whole.\n"
    "  -h, --help, --version\n";

[[noreturn]] void usageError(const std::string& what) {
  panel::app::exitWrongArgument("tarvo-machine", what);
}

// Gives the number or ends the program with status 2: usageError does not return, so v holds a
// value at the last line. The ranges parse() passes, the widest up to 1000000, fit an int.
int number(std::string_view opt, const std::string& text, long lo, long hi) {
  const auto v = panel::app::wholeNumber(text, lo, hi);
  if (!v) usageError(panel::app::notAWholeNumber(opt, text, lo, hi));
  return static_cast<int>(*v);
}

// The optional members stay empty when their option is not given. That differs from a given value:
// port 0 asks for free ports, while no port means the ports of the channel file.
struct Args {
  std::filesystem::path panel = panel::app::samplePanel(TARVO_SAMPLE_PANEL);
  std::string listen = "127.0.0.1";
  std::optional<int> port;
  std::optional<std::string> device;
  std::optional<int> steps;
  std::optional<int> clamp;
};

Args parse(int argc, char** argv) {
  Args a;
  std::optional<std::string> panel;
  // The numbers are taken as text and converted after CLI11 is done, so a bad one is refused in
  // the program's own words: "--port 70000" gives "--port needs a whole number within 0..65535,
  // not '70000'".
  std::optional<std::string> port;
  std::optional<std::string> steps;
  std::optional<std::string> clamp;
  const auto status =
      panel::app::parseCommandLine({"tarvo-machine", kHelp, std::string("tarvo-machine ") + TARVO_VERSION},
                                   argc, argv, [&](CLI::App& cli) {
                                     cli.add_option("--panel", panel);
                                     cli.add_option("--listen", a.listen);
                                     cli.add_option("--port", port);
                                     cli.add_option("--device", a.device);
                                     cli.add_option("--steps", steps);
                                     cli.add_option("--clamp", clamp);
                                   });
  // Set after --help or --version (0) and after a wrong argument (2); the text is already printed
  // by then.
  if (status) std::exit(*status);
  if (panel) a.panel = *panel;
  if (port) a.port = number("--port", *port, 0, 65535);
  if (steps) a.steps = number("--steps", *steps, 0, 1000000);
  if (clamp) a.clamp = number("--clamp", *clamp, -32768, 32767);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the Qt application exists, so help and refusals end the program without setting Qt
  // up.
  const Args args = parse(argc, argv);
  QCoreApplication app(argc, argv);

  // This path serves the messages below; the reading itself goes through readProjectFile with the
  // panel folder and the relative name.
  const std::filesystem::path file = panel::link::Link::fileOf(args.panel);
  // As the panel reads it: beneath the panel folder, a regular file within
  // its size limit (a FIFO would hold up the start, a device fill memory).
  std::string text;
  std::string problem;
  switch (panel::runtime::readProjectFile(args.panel, "Runtime/channels.txt",
                                          panel::runtime::kChannelsFileLimit, text, problem)) {
    case panel::runtime::ReadResult::Read: break;
    case panel::runtime::ReadResult::Missing:
      std::fprintf(stderr, "tarvo-machine: %s: missing\n", file.string().c_str());
      return 1;
    case panel::runtime::ReadResult::Refused:
    case panel::runtime::ReadResult::Unreadable:
      std::fprintf(stderr, "tarvo-machine: %s\n", problem.c_str());
      return 1;
  }
  const panel::link::ChannelFile channels = panel::link::parseChannelFile(text);
  // Every error is listed with its line before the program gives up, so a file with several
  // mistakes can be put right in one go.
  for (const auto& e : channels.errors) {
    std::fprintf(stderr, "tarvo-machine: %s:%d: %s\n", file.string().c_str(), e.line, e.message.c_str());
  }
  if (!channels.ok()) return 1;
  if (channels.channels.empty()) {
    std::fprintf(stderr, "tarvo-machine: %s defines no channel\n", file.string().c_str());
    return 1;
  }
  // One server for each address of the file (host and port), with a table
  // for each unit there.
  struct Endpoint {
    // For a serial line this holds the device path, and port stays 0.
    std::string host;
    int port = 0;
    // Keyed by unit number. Channels that share a unit share its entry, which widest() brings up
    // to date as each one is added.
    std::map<int, panel::link::TableSizes> units;
    // These point into channels.channels, which is const and lives until main returns, so they
    // hold for as long as the endpoints do.
    std::vector<const panel::link::ChannelDefinition*> channels;
  };
  std::vector<Endpoint> endpoints;
  // One server for each serial line, with a table for each unit on it.
  std::vector<Endpoint> lines;
  for (const auto& c : channels.channels) {
    if (c.protocol == panel::link::kModbusRtu) {
      auto l =
          std::find_if(lines.begin(), lines.end(), [&](const Endpoint& x) { return x.host == c.device; });
      if (l == lines.end()) l = lines.insert(lines.end(), Endpoint{c.device, 0, {}, {}});
      // operator[] adds a default TableSizes for a unit seen for the first time, so the first
      // channel and later ones take the same path.
      l->units[c.unit] =
          panel::link::ServedItems::widest(l->units[c.unit], panel::link::ServedItems::sizesFor(c));
      l->channels.push_back(&c);
      continue;
    }
    auto e = std::find_if(endpoints.begin(), endpoints.end(),
                          [&](const Endpoint& x) { return x.host == c.host && x.port == c.port; });
    // New endpoints go to the end, so their order is that of first appearance in the file.
    // Channels at h1:502 unit 1, h1:502 unit 2 and h2:502 unit 1 give two endpoints, the first
    // with two units.
    if (e == endpoints.end()) e = endpoints.insert(endpoints.end(), Endpoint{c.host, c.port, {}, {}});
    e->units[c.unit] =
        panel::link::ServedItems::widest(e->units[c.unit], panel::link::ServedItems::sizesFor(c));
    e->channels.push_back(&c);
  }
  // Port 0 is let through for several endpoints because each then gets a free port of its own; one
  // fixed port can serve only one of them.
  if (args.port && *args.port != 0 && endpoints.size() > 1) {
    usageError("--port " + std::to_string(*args.port) + " serves one controller address; " + file.string() +
               " names " + std::to_string(endpoints.size()) + " (--port 0 gives each a free port)");
  }
  // Not exactly one, rather than more than one: a file without a serial channel is refused too,
  // since the given device would serve nothing.
  if (args.device && lines.size() != 1) {
    usageError("--device " + *args.device + " serves one serial line; " + file.string() + " names " +
               std::to_string(lines.size()));
  }
  // All are served on one listening address: two that differ only by host
  // would ask for the same port.
  if (!args.port) {
    // Each pair is looked at once, with j before i, so the message names the earlier channel
    // first. front() is there because an endpoint is only made together with its first channel.
    // With --port given there is nothing to compare: the port is 0, or there is at most one
    // endpoint.
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (endpoints[i].port != endpoints[j].port) continue;
        std::fprintf(stderr,
                     "tarvo-machine: channels %s and %s name port %d of two hosts (%s, %s), which cannot "
                     "both listen on %s (give --port 0)\n",
                     endpoints[j].channels.front()->name.c_str(), endpoints[i].channels.front()->name.c_str(),
                     endpoints[i].port, endpoints[j].host.c_str(), endpoints[i].host.c_str(),
                     args.listen.c_str());
        return 1;
      }
    }
  }

  panel::runtime::RuntimeOptions o;
  o.panelFolder = args.panel;
  panel::runtime::Runtime rt(o);
  rt.loadProject();
  // Load errors are only warnings here; the machines are served with what could be loaded.
  for (const auto& e : rt.loadErrors()) std::fprintf(stderr, "tarvo-machine: warning: %s\n", e.c_str());

  // The simulation reads and writes through the runtime's store, the same one each ServedItems
  // below is given. That store is where the simulation and the servers meet. The lambdas hold rt
  // by reference, so rt has to be declared before sim.
  panel::machine::Items items;
  items.read = [&rt](const std::string& n) { return rt.store().read(n); };
  items.write = [&rt](const std::string& n, const tarvo::Value& v) { rt.store().write(n, v); };
  // The machine options as the control reads them.
  tarvo::platform::LegacyProfileRead profile;
  auto configs = panel::machine::SimulatedMachine::fromPanel(
      items, profile, (args.panel / "Parameter" / "Program.ini").string());
  panel::machine::SimulatedMachine sim(items, std::move(configs));
  // Set before the first apply() or start(), so the setpoints taken over at the start are limited
  // as well.
  if (args.clamp) sim.setClamp(*args.clamp);

  try {
    // The order of these three matters: served is declared last and so destroyed first, while the
    // servers its elements were given by reference still exist. The unique_ptrs keep each server
    // at its address while the vectors grow.
    std::vector<std::unique_ptr<panel::link::RegisterServer>> servers;
    std::vector<std::unique_ptr<panel::link::SerialServer>> serials;
    std::vector<std::unique_ptr<panel::link::ServedItems>> served;
    for (const auto& e : endpoints) {
      // One server for each endpoint in the same order, so servers[i] belongs to endpoints[i]; the
      // output below relies on it. Without --port the endpoint's own port is used.
      servers.push_back(
          std::make_unique<panel::link::RegisterServer>(args.listen, args.port.value_or(e.port), e.units));
      for (const auto* c : e.channels)
        served.push_back(std::make_unique<panel::link::ServedItems>(*c, *servers.back(), rt.store()));
    }
    for (const auto& l : lines) {
      // The line is opened with the serial settings of its first channel; the others add their
      // units and items.
      const auto& c = *l.channels.front();
      serials.push_back(std::make_unique<panel::link::SerialServer>(
          args.device.value_or(l.host), panel::link::SerialSettings{c.baud, c.parity, c.dataBits, c.stopBits},
          l.units));
      for (const auto* ch : l.channels)
        served.push_back(std::make_unique<panel::link::ServedItems>(*ch, *serials.back(), rt.store()));
    }
    auto syncAndSay = [&served] {
      for (auto& s : served) {
        s->sync();
        for (const auto& p : s->takeProblems()) std::fprintf(stderr, "tarvo-machine: %s\n", p.c_str());
      }
    };
    // With --steps the simulation is stepped here by hand and start() is not called, so the values
    // hold still afterwards. "--steps 5" plays one second of machine time; "--steps 0" applies the
    // setpoints and plays nothing.
    if (args.steps) {
      for (const auto& c : sim.machines()) sim.apply(c.designation);
      for (int i = 0; i < *args.steps; ++i) sim.step();
    } else {
      sim.start();
    }
    // Synced once before the servers start, so the state reached above is handed on before a
    // client can ask for it.
    syncAndSay();
    for (auto& server : servers) server->start();
    for (auto& serial : serials) serial->start();
    // One line for each channel, in the file's order: where it is served.
    for (const auto& c : channels.channels) {
      if (c.protocol == panel::link::kModbusRtu) {
        // The search needs no end check: the grouping loop above made or found a line for every
        // channel of this protocol. The index also fits serials, which was filled in the order of
        // lines.
        std::size_t i = 0;
        while (lines[i].host != c.device) ++i;
        std::printf("tarvo-machine: %zu machines, %zu items of channel %s (unit %d) on %s\n",
                    sim.machines().size(), c.items.size(), c.name.c_str(), c.unit,
                    serials[i]->device().c_str());
        continue;
      }
      std::size_t i = 0;
      while (endpoints[i].host != c.host || endpoints[i].port != c.port) ++i;
      // The port is asked of the started server, because with --port 0 the number in the file is
      // not the one in use.
      std::printf("tarvo-machine: %zu machines, %zu items of channel %s (unit %d) on %s:%d\n",
                  sim.machines().size(), c.items.size(), c.name.c_str(), c.unit, args.listen.c_str(),
                  servers[i]->port());
    }
    // Output to a pipe or file is buffered and exec() keeps running, so without the flush a script
    // waiting for these lines would see nothing.
    std::fflush(stdout);
    // What the panel writes reaches the simulation within a tenth of its
    // step; what the simulation changes is served as soon.
    QTimer timer;
    // The connection copies syncAndSay, which holds served by reference. The timer is declared
    // after served and so is gone before it.
    QObject::connect(&timer, &QTimer::timeout, syncAndSay);
    timer.start(20);
    return QCoreApplication::exec();
  } catch (const std::exception& e) {
    // Status 1, as for a channel file that cannot be used; 2 is kept for wrong arguments.
    std::fprintf(stderr, "tarvo-machine: %s\n", e.what());
    return 1;
  }
}
