// Every program reads its command line by the same rules: -h and --help
// print the usage on standard output and exit 0, --opt=value is --opt
// value, and an unknown option or a missing or wrong value exits 2 with one
// line on standard error that names it. The programs themselves are run, as
// a user or a script meets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

// What one run left behind. A program's own exit code is within 0..255, so the -1 a run starts
// with can never be taken for one.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Read in binary, so the checks on line count and line end see the bytes the program wrote. A file
// that cannot be opened reads as an empty string, not as a failure.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "@" in a case stands for the test's scratch folder.
std::string placed(std::string text, const std::string& folder) {
  // The search goes on after the folder just put in, so an "@" in the folder's own name is not
  // replaced again and the loop ends. With the folder "/t/x", "--module=@/none.so --out=@/o" is
  // replaced at 9 and searched on from 13.
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size())) {
    text.replace(at, 1, folder);
  }
  return text;
}

// One run and what it must show. The table fills the fields by position, so their order counts. An
// empty out, err or makes asks for no check of its own, but the rules for status 2 and for help
// still hold for the case.
struct Case {
  std::string program;
  std::string args;
  int status;
  std::string out;  // on standard output
  // On standard error. With status 2 its only line; from the program's
  // name on, an argument refused and the pointer to the usage after it.
  std::string err;
  // Goes to a file the shell redirects from; when empty, the program meets the end of its input at
  // once.
  std::string input;  // standard input
  // Relative to the scratch folder; only its existence is checked, not what it holds.
  std::string makes;  // a file the run leaves behind
};

// Runs one case through the shell and collects its status and both streams. The folder lasts for
// the whole test, so what one case leaves there is seen by the cases after it, while the stdin,
// stdout and stderr files are written anew by each run.
class CommandLine : public ::testing::Test {
 protected:
  Ran run(const Case& c) {
    const std::filesystem::path dir = folder_.path();
    // The unnamed stream is closed at the end of this statement, so the input is complete on disk
    // before the shell opens it.
    std::ofstream(dir / "stdin") << c.input;
    // The arguments stay unquoted so that the shell splits "--port 1 --port=x" into three. The
    // folder put in for "@" is split by the same rules, so its path must hold no space or shell
    // character; only the redirections are quoted.
    const std::string line = std::string(TARVO_BINARY_DIR) + "/bin/" + c.program + " " +
                             placed(c.args, dir.string()) + " <'" + (dir / "stdin").string() + "' >'" +
                             (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() + "'";
    const int st = std::system(line.c_str());
    Ran r;
    // std::system returns a wait status, not the exit code, hence the macros. A shell that cannot
    // find the program exits with 127, which no case expects, so a program that was not built
    // fails its cases.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
  }
  tarvo::test::ScratchFolder folder_;
};

// The checks are EXPECTs, so one failing case does not keep the rest of the table from running;
// the trace names the command line that failed.
TEST_F(CommandLine, EveryProgramKeepsTheSameRules) {
  // Three rows expect status 1, each where a file named on the command line is not there:
  // channels.txt, none.sql and none.png. They are held to their text on standard error, but not to
  // the one-line rule of status 2.
  const std::vector<Case> cases = {
      // tarvo-machine
      {"tarvo-machine", "-h", 0, "--listen ADDR", "", "", ""},
      {"tarvo-machine", "--help", 0, "--steps N", "", "", ""},
      {"tarvo-machine", "--version", 0, "tarvo-machine ", "", "", ""},
      {"tarvo-machine", "--panel=@/none", 1, "", "@/none/Runtime/channels.txt: missing", "", ""},
      {"tarvo-machine", "--port=70000", 2, "",
       "tarvo-machine: --port needs a whole number within 0..65535, not '70000'", "", ""},
      {"tarvo-machine", "--port 1 --port=x", 2, "", "--port needs a whole number within 0..65535, not 'x'",
       "", ""},
      {"tarvo-machine", "--device=@/tty", 2, "", "tarvo-machine: --device @/tty serves one serial line", "",
       ""},
      {"tarvo-machine", "--frob", 2, "", "tarvo-machine: unknown option '--frob'", "", ""},
      {"tarvo-machine", "--panel=@ stray", 2, "", "tarvo-machine: unexpected argument 'stray'", "", ""},
      {"tarvo-machine", "--listen", 2, "", "tarvo-machine: --listen needs a value", "", ""},
      // tarvo-panel
      {"tarvo-panel", "-h", 0, "--screenshot FILE", "", "", ""},
      {"tarvo-panel", "--help", 0, "--controller", "", "", ""},
      {"tarvo-panel", "--panel=@/none --check", 2, "", "The panel folder @/none does not exist", "", ""},
      {"tarvo-panel", "--resolution=640", 2, "", "tarvo-panel: --resolution is 800, 1024 or 1280", "", ""},
      {"tarvo-panel", "--frobnicate", 2, "", "tarvo-panel: unknown option '--frobnicate'", "", ""},
      {"tarvo-panel", "--level", 2, "", "tarvo-panel: --level needs a value", "", ""},
      // tarvo-panel users
      {"tarvo-panel", "users -h", 0, "add [--replace] NAME LEVEL", "", "", ""},
      {"tarvo-panel", "users --help", 0, "passwd NAME", "", "", ""},
      {"tarvo-panel", "users --panel=@ add anna 3", 0, "", "", "1234abcd\n", "Runtime/users.txt"},
      {"tarvo-panel", "users --frob list", 2, "", "tarvo-panel users: unknown option '--frob'", "", ""},
      {"tarvo-panel", "users list --panel", 2, "", "tarvo-panel users: --panel needs a value", "", ""},
      // tarvo-panel audit
      {"tarvo-panel", "audit -h", 0, "export [--from T]", "", "", ""},
      {"tarvo-panel", "audit --help", 0, "verify", "", "", ""},
      {"tarvo-panel", "audit --panel=@ verify", 0, "0 lines in 0 files fit the chain", "", "", ""},
      {"tarvo-panel", "audit --panel=@ export --format=xml", 2, "",
       "tarvo-panel audit: --format is csv or json", "", ""},
      {"tarvo-panel", "audit verify --frob", 2, "", "tarvo-panel audit: unknown option '--frob'", "", ""},
      {"tarvo-panel", "audit export --format", 2, "", "tarvo-panel audit: --format needs a value", "", ""},
      // tarvo-panel pictures
      {"tarvo-panel", "pictures -h", 0, "--compare DIR", "", "", ""},
      {"tarvo-panel", "pictures --help", 0, "--out DIR", "", "", ""},
      {"tarvo-panel", "pictures --module=@/none.so --out=@/o", 2, "",
       "The control module @/none.so does not exist", "", ""},
      {"tarvo-panel", "pictures --frob x", 2, "", "tarvo-panel pictures: unknown option '--frob'", "", ""},
      {"tarvo-panel", "pictures --out", 2, "", "tarvo-panel pictures: --out needs a value", "", ""},
      // tarvo-scenario
      {"tarvo-scenario", "-h", 0, "--preset-server CONNINFO", "", "", ""},
      {"tarvo-scenario", "--help", 0, "--module PATH", "", "", ""},
      {"tarvo-scenario", "--module=@/none.so a.scenario", 2, "", "cannot load the control module @/none.so",
       "", ""},
      {"tarvo-scenario", "--frob a.scenario", 2, "", "tarvo-scenario: unknown option '--frob'", "", ""},
      {"tarvo-scenario", "a.scenario --preset-server", 2, "", "tarvo-scenario: --preset-server needs a value",
       "", ""},
      {"tarvo-scenario", "", 2, "", "tarvo-scenario: FILE is required", "", ""},
      // tarvo-presets
      {"tarvo-presets", "-h", 0, "init-server CONNINFO", "", "", ""},
      {"tarvo-presets", "--help", 0, "copy [--replace] FROM TO", "", "", ""},
      {"tarvo-presets", "--version", 0, "tarvo-presets ", "", "", ""},
      {"tarvo-presets", "build @/none.sql @/p.db", 1, "", "cannot read @/none.sql", "", ""},
      {"tarvo-presets", "--frob", 2, "", "tarvo-presets: unknown option '--frob'", "", ""},
      {"tarvo-presets", "list --frob @/p.db", 2, "", "tarvo-presets: unknown option '--frob'", "", ""},
      {"tarvo-presets", "frob", 2, "", "tarvo-presets: unexpected argument 'frob'", "", ""},
      {"tarvo-presets", "list", 2, "", "tarvo-presets: DBFILE is required", "", ""},
      // tarvo-panelgen
      {"tarvo-panelgen", "-h", 0, "--encode IN OUT", "", "", ""},
      {"tarvo-panelgen", "--help", 0, "OUTDIR", "", "", ""},
      {"tarvo-panelgen", "--encode=@/none.png @/x.gif", 1, "", "cannot read @/none.png", "", ""},
      {"tarvo-panelgen", "--frob", 2, "", "tarvo-panelgen: unknown option '--frob'", "", ""},
      {"tarvo-panelgen", "--encode @/a.png", 2, "", "tarvo-panelgen: --encode needs 2 values", "", ""},
      {"tarvo-panelgen", "", 2, "", "tarvo-panelgen: give OUTDIR or --encode IN OUT", "", ""},
  };
  // The expected texts carry "@" too and must be given the same folder as the arguments, or a
  // message that quotes a path would not match.
  const std::string dir = folder_.path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    const Ran r = run(c);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Part of the text is enough, so a usage can grow and a version can change without touching
    // the table.
    if (!c.out.empty()) {
      EXPECT_THAT(r.out, HasSubstr(placed(c.out, dir)));
    }
    if (!c.err.empty()) {
      EXPECT_THAT(r.err, HasSubstr(placed(c.err, dir)));
    }
    if (c.status == 2) {
      // One line naming it, and where to read more; nothing on standard output.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // "tarvo-panel users: ..." begins with the program's name as well, so the subcommands are
      // held to this. Their text must then open the line, not just occur in it, and the pointer
      // may have words between the program and "--help". Rows such as "The panel folder @/none
      // does not exist" skip this block.
      if (c.err.starts_with(c.program)) {
        EXPECT_TRUE(r.err.starts_with(placed(c.err, dir))) << r.err;
        EXPECT_THAT(r.err, HasSubstr(" (see " + c.program));
        EXPECT_TRUE(r.err.ends_with(" --help)\n")) << r.err;
      }
      EXPECT_EQ(r.out, "");
    }
    // "--help" contains "-h", so one search finds both spellings, after a subcommand too. It looks
    // at the arguments before "@" is replaced, so a folder name cannot match.
    if (c.status == 0 && c.args.find("-h") != std::string::npos) {
      EXPECT_EQ(r.err, "") << "help is no error";
    }
    if (!c.makes.empty()) {
      EXPECT_TRUE(std::filesystem::exists(folder_.path() / c.makes)) << c.makes;
    }
  }
}

}  // namespace
