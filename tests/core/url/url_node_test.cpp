// The URL parser checked against Node's `URL` (the reference browsers' behaviour) on a
// table of tricky inputs; Node runs once per test run and prints its answers as JSON.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/url/url.h"

namespace corvanite::url {
namespace {

struct Case {
  std::string input;
  std::string base;  // empty: no base
};

// The table is built on the first call and its order is fixed, which lets answers be matched to
// inputs by index. A base given here must itself parse, as the test asserts. Non-ASCII text is
// spelled as UTF-8 bytes. In the row with \xBC\x63her the letter c is escaped too, because a hex
// escape takes in every hex digit that follows it and would swallow a plain c.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"http://example.com", ""},
      {"HTTP://EXAMPLE.COM/A/B?C#D", ""},
      {"https://example.com:443/", ""},
      {"http://example.com:80/x", ""},
      {"http://example.com:8080/x", ""},
      {"http://example.com:/x", ""},
      {"ws://h:80/", ""},
      {"wss://h:443/", ""},
      {"ftp://h:21/", ""},
      {"http://example.com:65535", ""},
      {"http://example.com:65536", ""},
      {"http://example.com:12a", ""},
      {"http://example.com:99999999999999999999", ""},
      {"http://[::1]/", ""},
      {"http://[::1]:8080/p", ""},
      {"http://[2001:DB8:0:0:0:0:0:1]/", ""},
      {"http://[2001:db8::0:1:0:0:1]/", ""},
      {"http://[0:0:0:0:0:ffff:192.168.0.1]/", ""},
      {"http://[::ffff:1.2.3.4]/", ""},
      {"http://[1:0:0:2:0:0:0:3]/", ""},
      {"http://[::1/", ""},
      {"http://[::1::2]/", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", ""},
      {"http://[::1.2.3.256]/", ""},
      {"http://[fe80::1%25eth0]/", ""},
      {"http://192.168.0.1/", ""},
      {"http://0x7f.1/", ""},
      {"http://0177.0.0.1/", ""},
      {"http://2130706433/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.09/", ""},
      {"http://4294967296/", ""},
      {"http://0x100000000/", ""},
      {"http://1.2.3.4./", ""},
      {"http://foo.0x/", ""},
      {"http://foo.09/", ""},
      {"http://example.com./", ""},
      {"http://ExAmPlE.CoM/", ""},
      {"http://m\xC3\xBCnchen.de/", ""},
      {"http://B\xC3\xBC\x63her.example/", ""},
      {"http://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/", ""},
      {"http://fa\xC3\x9F.de/", ""},
      {"http://%65xample.com/", ""},
      {"http://ex%41mple.com/", ""},
      {"http://exa mple.com/", ""},
      {"http://exa<mple.com/", ""},
      {"http://exa%mple.com/", ""},
      {"http://exa%25mple.com/", ""},
      {"http://a^b.com/", ""},
      {"http://a|b/", ""},
      {"http:///", ""},
      {"http://", ""},
      {"http://user@/", ""},
      {"http://user:pa:ss@host/", ""},
      {"http://us er:p@ss@host/", ""},
      {"http://@host/", ""},
      {"http://:@host/", ""},
      {"http://user:@host/", ""},
      {"http://a@b@c/", ""},
      {"http:example.com/path", ""},
      {"http:\\\\example.com\\a\\b", ""},
      {"https:/\\/example.com", ""},
      {"  http://example.com/  ", ""},
      {"ht\ttp://exa\nmple.com/p\rath", ""},
      {"http://example.com/a b/c\"d<e>f`g{h}i", ""},
      {"http://example.com/?q=a b'c\"d<e>f", ""},
      {"http://example.com/#frag ment`<>\"", ""},
      {"http://example.com/%zz/%41", ""},
      {"http://example.com/\xC3\xA9t\xC3\xA9?\xC3\xA9=1#\xC3\xA9", ""},
      {"http://example.com/a/./b/../c", ""},
      {"http://example.com/a/b/..", ""},
      {"http://example.com/a/b/.", ""},
      {"http://example.com/../../x", ""},
      {"http://example.com/a/%2e/b/%2E%2e/c", ""},
      {"http://example.com/a/.%2e", ""},
      {"http://example.com/./", ""},
      {"http://example.com/a//b", ""},
      {"http://example.com?q", ""},
      {"http://example.com#f", ""},
      {"http://example.com/?", ""},
      {"http://example.com/#", ""},
      {"http://example.com/??a=b&c=d", ""},
      {"http://example.com/path?q#f#g", ""},
      {"example.com/path", ""},
      {"//example.com/x", ""},
      {"/abs", ""},
      {"relative/path", "http://example.com/base/file"},
      {"../up", "http://example.com/a/b/c"},
      {"/root?x", "http://example.com/a/b"},
      {"?only", "http://example.com/a/b?old#frag"},
      {"#only", "http://example.com/a/b?old#frag"},
      {"//other.org/p", "https://example.com/a"},
      {"", "http://example.com/a?b#c"},
      {"https:rel", "https://example.com/a/b"},
      {"http:rel", "https://example.com/a/b"},
      {"\\\\x\\y", "http://example.com/a"},
      {"mailto:someone@example.com", ""},
      {"mailto:a b?c d#e f", ""},
      {"data:text/plain,hello world", ""},
      {"javascript:alert(1)", ""},
      {"urn:isbn:123", ""},
      {"foo://host/p?q#f", ""},
      {"foo://HOST:99/", ""},
      {"foo://h st/", ""},
      {"foo://[::1]/", ""},
      {"foo:/a/../b", ""},
      {"foo://", ""},
      {"foo:///x", ""},
      {"sc:x", "mailto:a@b"},
      {"#x", "mailto:a@b"},
      {"file:///tmp/a%20b", ""},
      {"file://localhost/etc/hosts", ""},
      {"file://host/share/f", ""},
      {"file:///C|/x/../y", ""},
      {"file:c:/x", ""},
      {"a.b+c-d:x", ""},
      {"1http://example.com", ""},
      {"http://example.com:8080:90/", ""},
      {"http://example.com\\path\\x", ""},
      {"http://www.example.com/\xF0\x9F\x98\x80", ""},
      {"http://xn--nxasmq6b.com/", ""},
      {"http://a.b.c.d.e/", ""},
      {"http://0/", ""},
      {"http://0.0.0.0:0/", ""},
      {"http://[0::0]/", ""},
      {"https://user%40x:p%3A@h/", ""},
  };
  return table;
}

// Puts a parse result into the same shape as the script's answers, so the key names here and there
// must stay equal. Key order does not matter, since this JSON type keeps object keys sorted. The
// port has to be text as in JavaScript: a number would dump as 8080 without quotes and differ from
// "8080".
nlohmann::json describe(const std::expected<Url, std::string>& url) {
  // A failure carries no reason, because the script reports none either; the two sides need to
  // agree just on the refusal.
  if (!url) return {{"ok", false}};
  return {{"ok", true},
          {"href", url->href()},
          {"protocol", url->protocol()},
          {"username", url->username},
          {"password", url->password},
          {"host", url->host_text()},
          {"hostname", url->hostname()},
          {"port", url->port_text()},
          {"pathname", url->pathname()},
          {"search", url->search()},
          {"hash", url->hash()}};
}

// Hands the whole table to one Node process through a file and reads the answers from its standard
// output. The result is an array in table order, or a discarded JSON value when the output is not
// valid JSON.
nlohmann::json node_answers() {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("corv-url-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  nlohmann::json inputs = nlohmann::json::array();
  // Each case becomes a two-element array, which the script takes apart as [input, base].
  for (const auto& c : cases()) inputs.push_back({c.input, c.base});
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before Node opens it. Dumping throws on strings that are not valid UTF-8, so table rows have
  // to be valid.
  std::ofstream(dir / "inputs.json") << inputs.dump();
  // An empty base is falsy in JavaScript, so such a case calls URL with one argument; an empty
  // string passed as the base would be rejected as an invalid URL. Whatever URL throws becomes ok:
  // false for that entry alone, and the remaining inputs are still answered. The argument at index
  // 2 is the inputs file, after the node program and the script.
  std::ofstream(dir / "oracle.js") << R"JS(
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = inputs.map(([input, base]) => {
  try {
    const u = base ? new URL(input, base) : new URL(input);
    return {ok: true, href: u.href, protocol: u.protocol, username: u.username, password: u.password,
            host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search,
            hash: u.hash};
  } catch (e) { return {ok: false}; }
});
process.stdout.write(JSON.stringify(out));
)JS";
  const std::string command = "node " + (dir / "oracle.js").string() + " " + (dir / "inputs.json").string();
  std::string text;
  // If the pipe cannot be opened, the text stays empty and the parse below reports it. Closing the
  // pipe waits for Node to exit, so the directory is removed after its last use.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  // With exceptions turned off, empty or broken output gives a discarded value. That value is not
  // an array, so a machine without Node fails the caller's first assertion with a message instead
  // of an exception.
  return nlohmann::json::parse(text, nullptr, false);
}

TEST(UrlParser, AgreesWithNodeOnTrickyInputs) {
  const auto answers = node_answers();
  ASSERT_TRUE(answers.is_array()) << "node did not answer";
  // The loop indexes both lists with the same i, and reading a constant JSON array past its end is
  // undefined, so unequal sizes must stop the test here.
  ASSERT_EQ(answers.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const auto& c = cases()[i];
    // Both start out holding a default Url and are assigned in the branches below. The base is
    // declared out here so that it outlives the parse that receives its address.
    std::expected<Url, std::string> base;
    std::expected<Url, std::string> ours;
    if (c.base.empty()) {
      ours = parse_url(c.input);
    } else {
      base = parse_url(c.base);
      ASSERT_TRUE(base) << c.base;
      // Taking the address of the contained Url is valid because the assertion above has already
      // left the test if the base failed to parse.
      ours = parse_url(c.input, &*base);
    }
    // Comparing the dumped text checks every component at once and prints both sides in full on a
    // mismatch. The parser's own reason is added when it refused the input, which helps when Node
    // accepted it.
    EXPECT_EQ(describe(ours).dump(), answers[i].dump())
        << "input: '" << c.input << "' base: '" << c.base << "'" << (ours ? "" : " error: " + ours.error());
  }
}

}  // namespace
}  // namespace corvanite::url
