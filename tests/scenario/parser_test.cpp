/*
 * Feeds scenario text to the parser and checks the commands or faults that come back, without
 * touching the disk. Each test hands its text to a small helper that parses it under a fixed main
 * file name, with included files looked up in a map. Well-formed text is checked by word,
 * arguments, body and source position, malformed text by the file, line and message of the error
 * thrown. A last test covers the value comparison on its own, with pairs of JSON texts. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "panel/scenario/scenario.h"

namespace panel::scenario {
namespace {

using json::Json;

// Include files served from memory, by the name the parser asks for.
struct Files {
  // Keys are normalised paths with forward slashes that start at the main file's folder, such as
  // "dir/sub/common.scn". A key spelt "dir/./x.scn" would never be found.
  std::map<std::string, std::string> files;
  Reader reader() const {
    // The lambda keeps a pointer to this object, so the object must outlive the reader. In parse()
    // even the default argument does, since that temporary lives until the caller's full
    // expression ends.
    return [this](const std::filesystem::path& p) -> std::optional<std::string> {
      const auto it = files.find(p.lexically_normal().generic_string());
      // An empty optional stands for a file that does not exist; the "missing.scn" case below
      // depends on it to get its "cannot read" fault.
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The folder part of the fixed name matters: an include of "inc.scn" is looked up as
// "dir/inc.scn".
std::vector<Command> parse(std::string_view text, const Files& f = {}) {
  return parseText(text, "dir/main.scn", f.reader());
}

TEST(ScenarioParser, ReadsCommandsWithJsonArguments) {
  const auto cmds = parse(
      "# a comment\n"
      "\n"
      "   # an indented comment\r\n"
      "item \"Ch1.Soll\" [1, 2.5, \"x\"]\r\n"
      "\tcall  \"Rahmen\" 0 0 150 150   \n"
      "expect \"/control/Geaendert\" true\n"
      "preset {\"machine_type\": \"T1\", \"var_name\": null, \"Pass\": 3}\n"
      "tick\n"
      "tick 5\n");
  ASSERT_EQ(cmds.size(), 6U);
  EXPECT_EQ(cmds[0].word, "item");
  // Two comment lines and a blank one come first, and they count although they yield no command.
  EXPECT_EQ(cmds[0].line, 4);
  EXPECT_EQ(cmds[0].file, "dir/main.scn");
  EXPECT_EQ(cmds[0].directory, std::filesystem::path("dir"));
  ASSERT_EQ(cmds[0].args.size(), 2U);
  EXPECT_EQ(cmds[0].args[1], *json::parse(R"([1,2.5,"x"])"));
  EXPECT_EQ(cmds[1].word, "call");
  ASSERT_EQ(cmds[1].args.size(), 5U);
  EXPECT_EQ(cmds[1].args[4], Json(150));
  EXPECT_EQ(cmds[2].args[1], Json(true));
  EXPECT_TRUE(cmds[3].args[0].is_object());
  // A tick without a number keeps an empty argument list; the parser fills in no default.
  EXPECT_TRUE(cmds[4].args.empty());
  EXPECT_EQ(cmds[5].args[0], Json(5));
}

TEST(ScenarioParser, AcceptsByteOrderMarkCrlfAndUtf8Names) {
  // The byte order mark is a literal of its own because a hex escape takes every hex digit that
  // follows: joined to "dump", the "d" would become part of \xBF.
  const auto cmds = parse(
      "\xEF\xBB\xBF"
      "dump\r\nraise \"Fu\xC3\x9Fzeile_TasteClick\" 11\r\nexpect \"/texts/\u00dcberschrift/key\" "
      "\"@Tarvo.W1.0\"\r\n");
  ASSERT_EQ(cmds.size(), 3U);
  EXPECT_EQ(cmds[0].word, "dump");
  EXPECT_EQ(cmds[1].args[0].get<std::string>(), "Fu\xC3\x9Fzeile_TasteClick");
  // Split after \x9C for the same reason, as "b" and "e" are hex digits.
  EXPECT_EQ(cmds[2].args[0].get<std::string>(),
            "/texts/\xC3\x9C"
            "berschrift/key");
}

TEST(ScenarioParser, AnArgumentEndsWhereItsJsonValueEnds) {
  struct Case {
    const char* line;
    const char* args;  // the arguments as one JSON array
  };
  // Quotes, brackets and braces inside strings must not end an argument: in {"k": "} ]"} the first
  // "}" is text, and only the last one closes the object.
  const Case cases[] = {
      {"item \"a b\" 12", R"(["a b",12])"},
      {"item \"q\\\"uote\\\\\" 1", R"(["q\"uote\\",1])"},
      {"expect \"/a\" {\"k\": \"} ]\", \"n\": [1, [2]]}", R"(["/a",{"k":"} ]","n":[1,[2]]}])"},
      {"expect \"/a\"\t[ 1 , 2 ]  ", R"(["/a",[1,2]])"},
      {"call \"Rahmen\" -1.5e1 true null", R"(["Rahmen",-15,true,null])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto cmds = parse(c.line);
    ASSERT_EQ(cmds.size(), 1U);
    const auto args = json::parse(c.args);
    ASSERT_TRUE(args.has_value());
    // Both sides pass through the same writer, so blanks and number spelling drop out: -1.5e1 has
    // to come out like -15.
    EXPECT_EQ(json::write(Json(cmds[0].args)), json::write(*args));
  }
}

TEST(ScenarioParser, FileBlockIsVerbatimAndJoinedWithCrlf) {
  const auto cmds = parse(
      "file \"Parameter\\\\Program.ini\"\n"
      "[Maschine]\r\n"
      "# not a comment here\n"
      "  Name = \"quoted\"  \n"
      "\n"
      "end\n"
      "file \"Leer.ini\"\n"
      "end\n"
      "dump\n");
  ASSERT_EQ(cmds.size(), 3U);
  EXPECT_EQ(cmds[0].args[0].get<std::string>(), "Parameter\\Program.ini");
  // Input lines ending in LF or CRLF all end in CRLF here, the last one included. Blanks at either
  // end stay, and the empty line leaves a bare CRLF.
  EXPECT_EQ(cmds[0].body, "[Maschine]\r\n# not a comment here\r\n  Name = \"quoted\"  \r\n\r\n");
  EXPECT_EQ(cmds[1].body, "");
  EXPECT_EQ(cmds[2].word, "dump");
  EXPECT_EQ(cmds[2].line, 9);
}

TEST(ScenarioParser, IncludeRunsInPlaceRelativeToTheIncludingFile) {
  Files f;
  f.files["dir/sub/common.scn"] = "item \"A\" 1\ninclude \"deeper.scn\"\n";
  f.files["dir/sub/deeper.scn"] = "item \"B\" 2\n";
  const auto cmds = parse("dump\ninclude \"sub/common.scn\"\ndump\n", f);
  // Two dumps and two items; an include leaves no command of its own.
  ASSERT_EQ(cmds.size(), 4U);
  EXPECT_EQ(cmds[1].args[0], Json("A"));
  EXPECT_EQ(cmds[1].file, "dir/sub/common.scn");
  EXPECT_EQ(cmds[1].line, 1);
  EXPECT_EQ(cmds[2].args[0], Json("B"));
  EXPECT_EQ(cmds[2].directory, std::filesystem::path("dir/sub"));
  // Counting in the main file resumes after the include, whatever the length of the included
  // files.
  EXPECT_EQ(cmds[3].line, 3);
}

TEST(ScenarioParser, MalformedLinesNameFileLineAndFault) {
  struct Case {
    const char* text;
    int line;
    const char* fault;  // part of the message
  };
  // A fault belongs to the line where its command starts, so the block that never ends is reported
  // at its "file" line, 2, not at the end of the text. After "create", even a "terminate" does not
  // allow set-up commands again.
  const Case cases[] = {
      {"dump\nfrobnicate 1\n", 2, "unknown command \"frobnicate\""},
      {"item \"A\"\n", 1, "takes 2 arguments, not 1"},
      {"dump 1\n", 1, "takes 0 arguments"},
      {"item A 1\n", 1, "not a JSON value"},
      {"item \"A\" [1,\n", 1, "not a JSON value"},
      {"item \"A\"1\n", 1, "separated by blanks"},
      {"call \"Rahmen\" 0 0 150 150 # trailing\n", 1, "not a JSON value"},
      {"item \"A\" {\"x\": 1}\n", 1, "single value"},
      {"item \"\" 1\n", 1, "empty"},
      {"permit 1\n", 1, "true or false"},
      {"twips 0\n", 1, "1 to 1440"},
      {"twips 7.5\n", 1, "1 to 1440"},
      {"touch 17\n", 1, "1 to 16 or 21 to 28"},
      {"label 0\n", 1, "1 to 16 or 21 to 28"},
      {"unit \"3\"\n", 1, "1 to 16 or 21 to 28"},
      {"key 12\n", 1, "1 to 11"},
      {"tick -1\n", 1, "0 to 100000"},
      {"resize 100\n", 1, "takes 2 arguments"},
      {"errorserver \"down\"\n", 1, "\"ok\", \"unavailable\" or \"failing\""},
      {"preset {\"colour\": 1}\n", 1, "unknown column \"colour\""},
      {"preset [1]\n", 1, "must be an object"},
      {"preset {\"Min\": 1, \"Min\": 2}\n", 1, "has the key \"Min\" twice"},
      {"expect \"/a\" [{\"x\": {\"y\": 1, \"y\": 1}}]\n", 1, "has the key \"y\" twice"},
      {"preset {\"var_name\": 5}\n", 1, "takes a text or null"},
      {"preset {\"Pass\": 1.5}\n", 1, "whole number or null"},
      {"preset {\"Max\": \"9\"}\n", 1, "number or null"},
      {"limits 1 \"2\" 3\n", 1, "limits are numbers"},
      {"limits 1 2 3.5\n", 1, "access level"},
      {"module \"../evil\"\n", 1, "plain file name"},
      {"file \"../outside.ini\"\nend\n", 1, "leaves the panel folder"},
      {"picture \"/etc/x.bmp\"\n", 1, "absolute"},
      {"remove \"a\\\\..\\\\..\\\\b\"\n", 1, "leaves the panel folder"},
      {"expect \"control\" 1\n", 1, "begin with \"/\""},
      {"expect \"/a~2\" 1\n", 1, "~0"},
      {"type null\n", 1, "number or a text"},
      {"call \"Rahmenn\" 1\n", 1, "not a public method"},
      {"call \"Sollwert_MouseDown\" 1\n", 1, "not a public method"},
      {"raise \"WerteLesen\"\n", 1, "not an event handler"},
      {"call \"WerteLesen\" {}\n", 1, "single value or an array"},
      {"create\npanel \"p\"\n", 2, "before \"create\" only"},
      {"create\ntwips 15\n", 2, "before \"create\" only"},
      {"create\nterminate\nmodule \"X\"\n", 3, "before \"create\" only"},
      {"dump\nfile \"a.ini\"\nx\n", 2, "without its \"end\""},
      {"include \"missing.scn\"\n", 1, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse(c.text);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_EQ(e.file(), "dir/main.scn");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(e.reason().find(c.fault), std::string::npos) << e.reason();
      EXPECT_NE(std::string(e.what()).find("dir/main.scn:" + std::to_string(c.line) + ": "),
                std::string::npos);
    }
  }
}

TEST(ScenarioParser, FaultInAnIncludedFileNamesThatFile) {
  Files f;
  f.files["dir/inc.scn"] = "dump\n\nbogus\n";
  try {
    parse("dump\ninclude \"inc.scn\"\n", f);
    FAIL() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_EQ(e.file(), "dir/inc.scn");
    EXPECT_EQ(e.line(), 3);
  }
}

TEST(ScenarioParser, CreateInAnIncludeClosesTheSetUpPhase) {
  Files f;
  f.files["dir/start.scn"] = "create\n";
  // The main text has no "create" itself, so "twips" is refused only if the phase carries over
  // from the included file.
  EXPECT_THROW(parse("include \"start.scn\"\ntwips 12\n", f), ScenarioError);
}

TEST(ScenarioParser, IncludeCyclesAndDeepNestingAreRefused) {
  Files f;
  f.files["dir/a.scn"] = "include \"b.scn\"\n";
  f.files["dir/b.scn"] = "include \"a.scn\"\n";
  try {
    parse("include \"a.scn\"\n", f);
    FAIL() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(e.reason().find("includes itself"), std::string::npos) << e.what();
    // The test leaves open which file of the cycle is blamed, and asks only for a real line
    // number.
    EXPECT_GT(e.line(), 0);
  }
  // A chain of distinct files deeper than the limit.
  Files deep;
  // Makes kMaxIncludeDepth + 2 files; a limit of 3 would give d0 to d4. The last one includes a
  // file that is not in the map, so a parser without a limit would stop with a different message
  // and fail the test.
  for (int i = 0; i <= kMaxIncludeDepth + 1; ++i)
    deep.files["dir/d" + std::to_string(i) + ".scn"] = "include \"d" + std::to_string(i + 1) + ".scn\"\n";
  try {
    parse("include \"d0.scn\"\n", deep);
    FAIL() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(e.reason().find("too deep"), std::string::npos) << e.what();
  }
}

TEST(ScenarioExpect, ComparesNumbersByValueAndObjectsWhateverTheirOrder) {
  struct Case {
    const char* expected;
    const char* actual;
    bool same;
  };
  // Objects must have the same keys both ways, hence the pairs with an extra key on either side.
  // In the last pair the sizes match and both values are null, yet the key names differ.
  const Case cases[] = {
      {"1", "1.0", true},
      {"1e3", "1000", true},
      {"0", "-0", true},
      {"1", "\"1\"", false},
      {"null", "false", false},
      {"[1,2]", "[1,2]", true},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,1]", false},
      {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1.0})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"b":2})", R"({"a":1})", false},
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})", true},
      {R"({"a":null})", R"({"b":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " vs " + c.actual);
    // The parse results are dereferenced unchecked, so both texts of a case must be valid JSON.
    EXPECT_EQ(sameValue(*json::parse(c.expected), *json::parse(c.actual)), c.same);
  }
}

}  // namespace
}  // namespace panel::scenario
