// The three shell splitters. bash itself is the oracle of the POSIX splitter: each line
// runs through `bash -c` with curl replaced by an argv printer and each upper-case
// variable exported as `{{NAME}}`, and must give the same words.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/importers/shell/shell_split.h"
#include "tests/core/http/peer_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::importers {
namespace {

using Words = std::vector<std::string>;

//! The words bash hands to `curl` for the line, NUL-separated through a shell function.
Words bash_words(const testing::TempDir& dir, const std::string& line, const Words& variables) {
  std::string script = "curl() { printf '%s\\0' curl \"$@\"; }\n";
  for (const auto& name : variables) script += fmt::format("export {}='{{{{{}}}}}'\n", name, name);
  script += line + "\n";
  const auto file = dir.path() / "line.sh";
  std::ofstream(file, std::ios::binary) << script;
  const std::string command = fmt::format("bash '{}' > '{}'", file.string(), (dir.path() / "out").string());
  EXPECT_EQ(std::system(command.c_str()), 0) << line;
  std::ifstream in(dir.path() / "out", std::ios::binary);
  const std::string out((std::istreambuf_iterator<char>(in)), {});
  Words words;
  std::size_t start = 0;
  for (std::size_t at = out.find('\0'); at != std::string::npos; at = out.find('\0', start)) {
    words.push_back(out.substr(start, at - start));
    start = at + 1;
  }
  return words;
}

TEST(PosixSplitTest, GivesTheWordsBashGives) {
  if (testing::find_program("bash").empty()) GTEST_SKIP() << "bash is not installed";
  testing::TempDir dir;
  struct Case {
    std::string line;
    Words variables;  //!< the references the splitter records, in order
  };
  const Case cases[] = {
      {"curl https://h.test/a", {}},
      {"curl -H 'Authorization: Bearer $TOKEN' https://h.test", {}},
      {"curl -H \"Authorization: Bearer $TOKEN\" https://h.test", {"TOKEN"}},
      {"curl \"${TOKEN:-abc}\" ${HOST}x $API_TOKEN/$API_TOKEN", {"TOKEN", "HOST", "API_TOKEN"}},
      {"curl \"${HOST2}\"/${TOKEN=abc}/${TOKEN?}", {"HOST2", "TOKEN"}},
      {"curl $'a\\tb' $'\\x41\\u00e9\\q' $'\\'q\\'' $'\\101\\0101' $'\\cA'x $'\\e[0m'", {}},
      {"curl $'\\xc3\\xa9' $'\\U0001F600' $'\\n\\r\\v\\f\\a\\b' $\"loc $HOME_DIR\"", {"HOME_DIR"}},
      {"curl \\\n  -X POST \\\n  https://h.test/x", {}},
      {"curl -d \"line \\\ncontinued\" h.test", {}},
      {"curl \"a\\\"b\" \"c\\$d\" \"e\\\\f\" \"g\\`h\" \"i\\j\"", {}},
      {"curl a\\ b c\\\"d \\'e\\'", {}},
      {"curl 'x'\"y\"z '' \"\" ''a", {}},
      {"curl https://h.test/#frag a#b # a comment", {}},
      {"# leading comment\ncurl h.test", {}},
      {"curl 'it'\\''s' '$(x)'", {}},
      {"curl\th.test \t-v", {}},
      {"curl \"tab\there\" 'multi\nline'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto split = split_posix_command(c.line);
    ASSERT_TRUE(split.has_value()) << split.error().message;
    EXPECT_EQ(split->words, bash_words(dir, c.line, c.variables));
    EXPECT_EQ(split->variables, c.variables);
    EXPECT_FALSE(split->cut);
  }
}

TEST(PosixSplitTest, CutsRedirectionsAndUnclosedQuotes) {
  // Lines where the splitter differs from running them on purpose: it stops at a command
  // separator instead of running the rest, and drops redirections with their targets.
  struct Case {
    std::string line;
    Words words;
    bool cut;
  };
  const Case cases[] = {
      {"curl h.test > out.json", {"curl", "h.test"}, false},
      {"curl h.test >> out.json -v", {"curl", "h.test", "-v"}, false},
      {"curl h.test 2>&1 -v", {"curl", "h.test", "-v"}, false},
      {"curl h.test >&- -v", {"curl", "h.test", "-v"}, false},
      {"curl h.test 2>/dev/null", {"curl", "h.test"}, false},
      {"curl -o file h.test < in.txt", {"curl", "-o", "file", "h.test"}, false},
      {"curl h.test | jq .", {"curl", "h.test"}, true},
      {"curl h.test; echo done", {"curl", "h.test"}, true},
      {"curl h.test && echo ok", {"curl", "h.test"}, true},
      {"curl h.test &", {"curl", "h.test"}, true},
      {"curl h.test ;   ", {"curl", "h.test"}, true},
      {"& curl h.test", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto split = split_posix_command(c.line);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->words, c.words);
    EXPECT_EQ(split->cut, c.cut);
  }
  // A redirection target still records its variable.
  EXPECT_EQ(split_posix_command("curl h.test > $OUT_FILE")->variables, Words{"OUT_FILE"});
  // A lone byte above 7F becomes U+FFFD when the word is finished.
  EXPECT_EQ(split_posix_command("curl $'\\xff'")->words[1], "\xEF\xBF\xBD");
  const std::pair<std::string, std::string> failures[] = {
      {"curl 'abc", "The command has an unclosed single quote (')."},
      {"curl \"abc", "The command has an unclosed double quote (\")."},
      {"curl \"abc\\", "The command has an unclosed double quote (\")."},
      {"curl $'abc", "The command has an unclosed $'\xE2\x80\xA6' string."},
  };
  for (const auto& [line, message] : failures) {
    auto split = split_posix_command(line);
    ASSERT_FALSE(split.has_value()) << line;
    EXPECT_EQ(split.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(split.error().message, message);
  }
}

TEST(PosixSplitTest, DiffersFromBashWhereNothingRuns) {
  // bash would run a second command, expand a parameter or redirect; the splitter keeps
  // one command and the text.
  const std::pair<std::string, Words> cases[] = {
      {"curl https://h.test/?a=1&b=2 x&y", {"curl", "https://h.test/?a=1&b=2", "x&y"}},
      {"curl -X POST\n-d a=1\n# note\nh.test", {"curl", "-X", "POST", "-d", "a=1", "h.test"}},
      {"curl \"$1\" \"$?\" $( \"$token\" $Path \"${}\" \"${1x}\" ${", {"curl", "$1", "$?", "$(", "$token", "$Path", "${}", "${1x}", "${"}},
      {"curl a>b x<y", {"curl", "a>b", "x<y"}},
      // Windows line ends: a backslash before CR LF continues the line.
      {"curl \\\r\n  -d a=1 \\\r\n  h.test", {"curl", "-d", "a=1", "h.test"}},
  };
  for (const auto& [line, words] : cases) {
    SCOPED_TRACE(line);
    auto split = split_posix_command(line);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->words, words);
    EXPECT_TRUE(split->variables.empty());
  }
  EXPECT_EQ(split_posix_command("curl ${token}")->words[1], "{{token}}");
}

TEST(CmdSplitTest, EdgeCases) {
  struct Case {
    std::string line;
    Words words;
    Words variables = {};
    bool cut = false;
  };
  const Case cases[] = {
      {"curl ^\n  -X POST ^\n  https://h.test/x", {"curl", "-X", "POST", "https://h.test/x"}},
      {"curl ^\r\n -d a=1 h.test", {"curl", "-d", "a=1", "h.test"}},
      {"curl -d ^\"{^\\^\"a^\\^\":1}^\" h.test", {"curl", "-d", "{\"a\":1}", "h.test"}},
      {"curl -d ^\"{^\"a^\":1}^\" h.test", {"curl", "-d", "{a:1}", "h.test"}},
      {"curl -H \"X-Key: %API_KEY%\" h.test", {"curl", "-H", "X-Key: {{API_KEY}}", "h.test"}, {"API_KEY"}},
      {"curl h.test/%20%/%AB%/%_x%", {"curl", "h.test/%20%/%AB%/{{_x}}"}, {"_x"}},
      {"curl -d \"{\"\"a\"\": 1}\" h.test", {"curl", "-d", "{\"a\": 1}", "h.test"}},
      {"curl a\\\"b \"c\\\\\" d\\\\e", {"curl", "a\"b", "c\\", "d\\\\e"}},
      {"curl \"\" x", {"curl", "", "x"}},
      {"curl https://h.test/?a=1&b=2", {"curl", "https://h.test/?a=1&b=2"}},
      {"curl h.test | more", {"curl", "h.test"}, {}, true},
      {"curl h.test && echo", {"curl", "h.test"}, {}, true},
      {"curl \"a|b\" h.test", {"curl", "a|b", "h.test"}},
      {"curl h.test > out.txt", {"curl", "h.test"}},
      {"curl h.test 2>&1 >out.txt -v", {"curl", "h.test", "-v"}},
      {"curl h.test 2> err.txt 12 *", {"curl", "h.test", "12", "*"}},
      {"curl \"open quote", {"curl", "open quote"}},
      {"curl ^", {"curl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ShellSplit split = split_cmd_command(c.line);
    EXPECT_EQ(split.words, c.words);
    EXPECT_EQ(split.variables, c.variables);
    EXPECT_EQ(split.cut, c.cut);
  }
}

TEST(PowershellSplitTest, EdgeCases) {
  struct Case {
    std::string line;
    Words words;
    Words variables = {};
    bool cut = false;
  };
  const Case cases[] = {
      {"curl.exe `\n  -X POST `\n  https://h.test/x", {"curl.exe", "-X", "POST", "https://h.test/x"}},
      {"curl `\r\n -d a=1 h.test", {"curl", "-d", "a=1", "h.test"}},
      {"& curl.exe h.test", {"curl.exe", "h.test"}},
      {"&& curl h.test", {}, {}, true},
      {"curl -H \"X: $env:API_KEY\" ${env:API_KEY} $Env:other", {"curl", "-H", "X: {{API_KEY}}", "{{API_KEY}}", "{{other}}"},
       {"API_KEY", "other"}},
      {"curl $true $null $body ${TOKEN} $TOKEN", {"curl", "$true", "$null", "$body", "{{TOKEN}}", "{{TOKEN}}"}, {"TOKEN"}},
      {"curl 'it''s' \"say \"\"hi\"\"\" '' \"\"", {"curl", "it's", "say \"hi\"", "", ""}},
      {"curl \"a`tb`\"c\" `$x `", {"curl", "a\tb\"c", "$x"}},
      {"curl -d '{\\\"a\\\":1}' -d '\\\"{b}' -d 'x\\\"y\"z' '\"a\\\"'", {"curl", "-d", "{\"a\":1}", "-d", "\"{b}", "-d", "x\\\"y\"z", "\"a\\\""}},
      {"curl https://h.test/?a=1&b=2 # comment", {"curl", "https://h.test/?a=1&b=2"}},
      {"curl h.test | Out-File x", {"curl", "h.test"}, {}, true},
      {"curl h.test; echo", {"curl", "h.test"}, {}, true},
      {"curl h.test *> $null -v", {"curl", "h.test", "-v"}},
      {"curl h.test 2>&1 > out.txt", {"curl", "h.test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto split = split_powershell_command(c.line);
    ASSERT_TRUE(split.has_value()) << split.error().message;
    EXPECT_EQ(split->words, c.words);
    EXPECT_EQ(split->variables, c.variables);
    EXPECT_EQ(split->cut, c.cut);
  }
  EXPECT_EQ(split_powershell_command("curl 'x").error().message, "The command has an unclosed single quote (').");
  EXPECT_EQ(split_powershell_command("curl \"x").error().message, "The command has an unclosed double quote (\").");
}

TEST(ShellSplitTest, ContinuationsGiveTheOneLineWords) {
  const Words one_line = split_posix_command("curl -X POST -d a=1 https://h.test/x")->words;
  EXPECT_EQ(split_posix_command("curl \\\n -X POST \\\n -d a=1 \\\n https://h.test/x")->words, one_line);
  EXPECT_EQ(split_cmd_command("curl ^\n -X POST ^\n -d a=1 ^\n https://h.test/x").words, one_line);
  EXPECT_EQ(split_powershell_command("curl `\n -X POST `\n -d a=1 `\n https://h.test/x")->words, one_line);
  // A line break without a continuation only separates words.
  EXPECT_EQ(split_posix_command("curl -X POST\n-d a=1\nhttps://h.test/x")->words, one_line);
}

}  // namespace
}  // namespace corvanite::importers
