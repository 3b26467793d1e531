// The pymodbus server of the link tests (modbus_server.py) as a child
// process: started on a free loopback port or on a serial line (a
// pseudo-terminal of a SerialPair), driven through its standard input, stopped, continued, killed and
// restarted on the same port by the test, and killed when the test ends, whatever way it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarvo/platform/value.h"

namespace tarvo {
// Values in failure messages: the type and the text.
inline void PrintTo(const Value& v, std::ostream* os) {
  if (v.isArray()) {
    *os << "{";
    for (std::size_t i = 0; i < v.array().size(); ++i) {
      if (i > 0) *os << ", ";
      PrintTo(v.array()[i], os);
    }
    *os << "}";
    return;
  }
  *os << typName(v.typ()) << " " << (v.typ() == Value::Typ::Empty ? std::string() : CStr(v));
}
}  // namespace tarvo

namespace panel::link::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// Why the tests against pymodbus cannot run here; empty when they can.
inline std::string pymodbusMissing() {
  static const std::string why = [] {
    if (!std::filesystem::exists(kPython)) return std::string("no ") + kPython;
    const std::string probe = std::string(kPython) + " -c 'import pymodbus.server' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
      return std::string("pymodbus (python3-pymodbus, python3-serial-asyncio) is not installed");
    }
    return std::string();
  }();
  return why;
}

class ModbusServer {
 public:
  ModbusServer() = default;
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;
  ~ModbusServer() { kill(); }

  // Starts the server on `port` (0: a free one); false with the reason.
  bool start(int port, std::string& why) { return startScript("modbus_server.py", {}, port, why); }
  // The misbehaving peer (misbehaving_peer.py) in one of its modes instead:
  // it answers only the requests of the client tests (reads of registers
  // and writes), and knows no commands.
  bool startMisbehaving(const std::string& mode, std::string& why) {
    return startScript("misbehaving_peer.py", mode, 0, why);
  }
  // The server on the serial line `device` (19200 8N1: a pseudo-terminal
  // takes no parity), or the misbehaving
  // RTU peer (misbehaving_rtu_peer.py) in one of its modes.
  bool startSerial(const std::string& device, std::string& why) {
    return launch("modbus_server.py", {"serial", device}, why);
  }
  bool startMisbehavingSerial(const std::string& mode, const std::string& device, std::string& why) {
    return launch("misbehaving_rtu_peer.py", {mode, device}, why);
  }

  bool startScript(const std::string& name, const std::string& mode, int port, std::string& why) {
    std::vector<std::string> args;
    if (!mode.empty()) args.push_back(mode);
    args.push_back(std::to_string(port));
    return launch(name, args, why);
  }

  // Runs a script of tests/link/ with its arguments and waits for its first
  // line: "PORT <n>" (it listens on n) or "SERIAL" (its line is open).
  bool launch(const std::string& name, const std::vector<std::string>& args, std::string& why) {
    kill();
    // A server that died must not take the test with it on the next command.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      why = "no pipe";
      return false;
    }
    std::vector<std::string> argv = {kPython, std::string(TARVO_SOURCE_DIR) + "/tests/link/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Goes with the test process, even when that one is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execv(kPython, cargv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    fromServer_ = out[0];
    const std::string first = readLine(15000);
    if (first == "SERIAL") {
      port_ = 0;
      return true;
    }
    if (first.rfind("PORT ", 0) != 0) {
      why = "the server did not start: '" + first + "'";
      kill();
      return false;
    }
    port_ = std::stoi(first.substr(5));
    return true;
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // One command and its answer (see modbus_server.py); "" when it does not
  // answer within 5 s.
  std::string command(const std::string& line) {
    const std::string l = line + "\n";
    if (toServer_ == -1 || write(toServer_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return {};
    return readLine(5000);
  }
  void set(const std::string& space, int address, const std::vector<int>& values) {
    std::ostringstream s;
    s << "set " << space << " " << address;
    for (const int v : values) s << " " << v;
    command(s.str());
  }
  std::vector<int> get(const std::string& space, int address, int count) {
    std::istringstream s(
        command("get " + space + " " + std::to_string(address) + " " + std::to_string(count)));
    std::vector<int> out;
    int v = 0;
    while (s >> v) out.push_back(v);
    return out;
  }
  // The requests answered since the last reset, as "FC:ADDRESS:COUNT".
  std::vector<std::string> requests() {
    std::istringstream s(command("requests"));
    std::vector<std::string> out;
    std::string w;
    while (s >> w) out.push_back(w);
    return out;
  }
  void resetRequests() { command("reset"); }
  // From now on a request covering `address` of `space` is refused as an
  // illegal data address.
  void hole(const std::string& space, int address) {
    command("hole " + space + " " + std::to_string(address));
  }
  void mute(bool on) { command(on ? "mute 1" : "mute 0"); }

  void pause() { sendSignal(SIGSTOP); }
  void resume() { sendSignal(SIGCONT); }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    if (toServer_ != -1) close(toServer_);
    if (fromServer_ != -1) close(fromServer_);
    toServer_ = fromServer_ = -1;
    buffer_.clear();
  }

 private:
  void sendSignal(int s) const {
    if (pid_ > 0) ::kill(pid_, s);
  }
  std::string readLine(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0 || fromServer_ == -1) return {};
      pollfd p{fromServer_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char buf[4096];
      const ssize_t n = read(fromServer_, buf, sizeof buf);
      if (n <= 0) return {};
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
  int toServer_ = -1;
  int fromServer_ = -1;
  std::string buffer_;
};

}  // namespace panel::link::test
