// Digest challenges and answers: the RFC's worked examples, a real capture nobody here
// wrote, and the parser's edge cases as a table.

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/digest.h"

namespace corvanite::auth {
namespace {

namespace fs = std::filesystem;

//! The value of `name` in a Digest header or challenge text (quoted or bare).
std::string directive(const std::string& header, const std::string& name) {
  std::smatch m;
  // The group before the name keeps "nonce" from matching inside "cnonce": there the preceding
  // character is a c, not a space, a comma or the start.
  const std::regex quoted("(?:^|[ ,])" + name + "=\"([^\"]*)\"");
  if (std::regex_search(header, m, quoted)) return m[1];
  // Tried second because it would also match a quoted value, keeping its opening quote and
  // stopping at the first comma or space; "nc=00000001," gives 00000001.
  const std::regex bare("(?:^|[ ,])" + name + "=([^, ]*)");
  if (std::regex_search(header, m, bare)) return m[1];
  return "<absent>";
}

TEST(DigestTest, Rfc7616WorkedExamples) {
  // RFC 7616 section 3.9.1: the same challenge with SHA-256 and with MD5.
  struct Case {
    std::string algorithm;
    std::string response;
  };
  // Both responses are fixed literals, so the hash itself is checked here and not merely how its
  // inputs are joined.
  const Case cases[] = {
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const std::string value =
        "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=" + c.algorithm +
        ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const auto challenge = answer_digest_challenge({value});
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->qop, (std::vector<std::string>{"auth", "auth-int"}));
    // The client nonce is passed in instead of generated, which makes the response reproducible.
    // The empty argument is the body, which plays no part as auth is chosen over auth-int.
    const std::string header = digest_authorization_header(*challenge, "Mufasa", "Circle of Life", "GET",
                                                           "/dir/index.html", "",
                                                           "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    // Comparing the whole header also fixes the order of its parameters and their quoting:
    // algorithm, nc and qop stand bare, the others in quotes.
    EXPECT_EQ(header,
              "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", algorithm=" +
                  c.algorithm +
                  ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
                  "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, response=\"" +
                  c.response + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  }
}

TEST(DigestTest, AnswersTheCapturedCurlExchange) {
  // curl answered a Digest + Basic challenge; its header carries the challenge's realm,
  // nonce and opaque and its own cnonce.
  const fs::path file = fs::path(CORVANITE_SOURCE_DIR).parent_path() / "shared/corpus/curl/curlconverter-get-digest-auth.json";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus at " << file;
  std::ifstream in(file);
  const auto capture = nlohmann::json::parse(in);
  std::string curl_header;
  for (const auto& [name, value] : capture["requests"][1]["headers"].get<std::vector<std::pair<std::string, std::string>>>()) {
    if (name == "Authorization") curl_header = value;
  }
  // Without this stop the directives below would read as <absent>, and the rebuilt challenge would
  // be made of those markers.
  ASSERT_FALSE(curl_header.empty());
  // The server's challenge is rebuilt from what curl echoed back. It names no algorithm, so MD5
  // applies, and the Basic value must be passed over.
  const std::vector<std::string> values = {
      "Digest realm=\"" + directive(curl_header, "realm") + "\", nonce=\"" + directive(curl_header, "nonce") +
          "\", qop=\"auth\", opaque=\"" + directive(curl_header, "opaque") + "\"",
      "Basic realm=\"" + directive(curl_header, "realm") + "\""};
  const auto challenge = answer_digest_challenge(values);
  ASSERT_TRUE(challenge);
  // Reusing curl's cnonce is what lets the two responses agree, since it is hashed into them under
  // qop=auth.
  const std::string ours = digest_authorization_header(*challenge, "some_username", "some_password", "GET", "/", "",
                                                       directive(curl_header, "cnonce"));
  // The literal guards the next comparison, which two <absent> markers would also satisfy.
  EXPECT_EQ(directive(ours, "response"), "8b505efe59169017b3c2ae5b6f34b60e");
  EXPECT_EQ(directive(ours, "response"), directive(curl_header, "response"));
  for (const char* name : {"username", "realm", "nonce", "uri", "cnonce", "nc", "qop", "opaque"}) {
    EXPECT_EQ(directive(ours, name), directive(curl_header, name)) << name;
  }
}

TEST(DigestTest, FindsParsesAndChoosesChallenges) {
  struct Case {
    std::string what;
    std::vector<std::string> values;
    std::optional<DigestChallenge> expected;
  };
  // The defaults are what a challenge with just a realm and a nonce parses to: MD5, no qop, no
  // opaque, no userhash. An opaque of nullopt means absent, which differs from an empty one.
  const auto challenge = [](std::string realm, std::string nonce, DigestAlgorithm algorithm = DigestAlgorithm::Md5,
                            std::vector<std::string> qop = {}, std::optional<std::string> opaque = std::nullopt,
                            bool userhash = false) {
    return DigestChallenge{std::move(realm), std::move(nonce), std::move(qop), std::move(opaque), userhash, algorithm};
  };
  // Across challenges, either SHA-256 form outranks MD5 even when listed later, and the first
  // listed wins a tie. SHA-512-256 counts as unusable, not as a reason to fall back to MD5. Within
  // one challenge a repeated realm takes the later text, yet the realm of a Basic challenge that
  // follows leaves the Digest one alone: realm="d" and then Basic realm="b" still gives d.
  const Case cases[] = {
      {"SHA-256 with a quoted qop list", {R"(Digest realm="r", nonce="n", qop="auth,auth-int", algorithm=SHA-256)"},
       challenge("r", "n", DigestAlgorithm::Sha256, {"auth", "auth-int"})},
      {"the second value's SHA-256-sess beats an MD5 without algorithm",
       {R"(Digest realm="a", nonce="1")", R"(Digest realm="b", nonce="2", algorithm=SHA-256-sess)"},
       challenge("b", "2", DigestAlgorithm::Sha256Sess)},
      {"two SHA-256 challenges: the first listed",
       {R"(Digest realm="a", nonce="1", algorithm=SHA-256)", R"(Digest realm="b", nonce="2", algorithm=SHA-256)"},
       challenge("a", "1", DigestAlgorithm::Sha256)},
      {"MD5, a comma and SHA-256 in one value",
       {R"(Digest realm="a", nonce="1", algorithm=MD5, Digest realm="b", nonce="2", algorithm=SHA-256)"},
       challenge("b", "2", DigestAlgorithm::Sha256)},
      {"lower-case md5-sess", {R"(Digest realm="r", nonce="n", algorithm=md5-sess)"},
       challenge("r", "n", DigestAlgorithm::Md5Sess)},
      {"only SHA-512-256", {R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)"}, std::nullopt},
      {"no nonce", {R"(Digest realm="r", qop="auth")"}, std::nullopt},
      {"no realm", {R"(Digest nonce="n")"}, std::nullopt},
      {"an empty quoted realm", {R"(Digest realm="", nonce="n")"}, challenge("", "n")},
      {"an escaped quote inside the realm", {R"(Digest realm="say \"hi\"", nonce="n")"}, challenge("say \"hi\"", "n")},
      {"white space before the opening quote keeps both quotes", {R"(Digest realm= "r", nonce="n")"},
       challenge("\"r\"", "n")},
      {"a repeated parameter takes its last value; upper-case names", {R"(Digest REALM="a", realm="b", NONCE=n)"},
       challenge("b", "n")},
      {"userhash TRUE, empty opaque", {R"(Digest realm="r", nonce="n", userhash=TRUE, opaque="")"},
       challenge("r", "n", DigestAlgorithm::Md5, {}, std::string(), true)},
      {"userhash false", {R"(Digest realm="r", nonce="n", userhash=false)"}, challenge("r", "n")},
      {"Digest then a Basic challenge with its own realm", {R"(Digest realm="d", nonce="n", Basic realm="b")"},
       challenge("d", "n")},
      {"Basic, a comma, then Digest", {R"(Basic realm="b", Digest realm="d", nonce="n")"}, challenge("d", "n")},
      {"the scheme after another word without a comma", {R"(Basic Digest realm="d", nonce="n")"}, std::nullopt},
      {"the scheme followed by a tab", {"Digest\trealm=\"d\", nonce=\"n\""}, std::nullopt},
      {"the scheme at the very end", {"Basic realm=\"b\", Digest"}, std::nullopt},
      {"an unterminated quote runs to the end", {R"(Digest nonce="n", realm="open)"}, challenge("open", "n")},
      {"parameters without values are dropped", {R"(Digest stale, realm="r", nonce="n", =x)"}, challenge("r", "n")},
      {"qop pieces trimmed, lower-cased, empty ones dropped", {R"(Digest realm="r", nonce="n", qop=" AUTH-INT ,, x")"},
       challenge("r", "n", DigestAlgorithm::Md5, {"auth-int", "x"})},
      {"no values", {}, std::nullopt},
      {"Basic only", {R"(Basic realm="b")"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer_digest_challenge(c.values), c.expected);
  }
}

TEST(DigestTest, HeaderFormByChallenge) {
  DigestChallenge base{"r", "n", {}, std::nullopt, false, DigestAlgorithm::Md5};
  // Expected hashes come from the library's own digest_hash_hex, so these checks cover which
  // strings are joined and in what order; the literal responses in the tests above cover the hash.
  const auto h = [](DigestAlgorithm a, const std::string& text) { return digest_hash_hex(a, text); };

  // No qop (or only an unknown one): the RFC 2617 form, algorithm still written.
  for (std::vector<std::string> qop : {std::vector<std::string>{}, std::vector<std::string>{"other"}}) {
    DigestChallenge c = base;
    c.qop = qop;
    // HA1 is the hash of u:r:p and HA2 that of GET:/x; the response hashes HA1:n:HA2, with neither
    // a count nor a client nonce.
    const std::string response =
        h(DigestAlgorithm::Md5, h(DigestAlgorithm::Md5, "u:r:p") + ":n:" + h(DigestAlgorithm::Md5, "GET:/x"));
    // The cnonce argument c is given but must not show up in the header, and neither may nc or
    // qop.
    EXPECT_EQ(digest_authorization_header(c, "u", "p", "GET", "/x", "", "c"),
              "Digest username=\"u\", realm=\"r\", uri=\"/x\", algorithm=MD5, nonce=\"n\", response=\"" + response + "\"");
  }

  // auth-int alone: HA2 holds the hash of the body, the empty input included.
  for (std::string body : {std::string(), std::string("payload")}) {
    DigestChallenge c = base;
    c.qop = {"auth-int"};
    // For an empty body the inner hash is still taken, so the text is POST:/x: followed by the MD5
    // of nothing, not a bare trailing colon.
    const std::string ha2 = h(DigestAlgorithm::Md5, "POST:/x:" + h(DigestAlgorithm::Md5, body));
    // With a qop the nonce is followed by the count, the client nonce and the qop's name, so
    // hashing auth here in place of auth-int would change the response.
    const std::string response =
        h(DigestAlgorithm::Md5, h(DigestAlgorithm::Md5, "u:r:p") + ":n:00000001:c:auth-int:" + ha2);
    const std::string header = digest_authorization_header(c, "u", "p", "POST", "/x", body, "c");
    EXPECT_EQ(directive(header, "qop"), "auth-int");
    EXPECT_EQ(directive(header, "response"), response);
  }

  // "auth" wins whatever the order; -sess folds nonce and cnonce into HA1; userhash hashes
  // the name; opaque comes back even when empty; SHA-256 gives 64 digits.
  DigestChallenge c = base;
  // auth-int is listed first so that picking the first entry would fail.
  c.qop = {"auth-int", "auth"};
  c.algorithm = DigestAlgorithm::Sha256Sess;
  c.userhash = true;
  c.opaque = "";
  // The -sess variant changes what goes into HA1 and not the hash function, so plain SHA-256
  // computes the expected values.
  const auto s = DigestAlgorithm::Sha256;
  const std::string ha1 = h(s, h(s, "u:r:p") + ":n:c");
  // HA2 covers just GET:/, as auth does not hash the body; the body argument passed below must
  // leave the response unchanged.
  const std::string response = h(s, ha1 + ":n:00000001:c:auth:" + h(s, "GET:/"));
  // The username becomes the hash of u:r, but HA1 above still starts from the plain name u.
  EXPECT_EQ(digest_authorization_header(c, "u", "p", "GET", "/", "ignored", "c"),
            "Digest username=\"" + h(s, "u:r") +
                "\", realm=\"r\", uri=\"/\", algorithm=SHA-256-sess, nonce=\"n\", nc=00000001, cnonce=\"c\", "
                "qop=auth, response=\"" + response + "\", opaque=\"\", userhash=true");
  EXPECT_EQ(response.size(), 64u);

  // Quoting: backslashes doubled, quotes escaped, nothing else touched.
  DigestChallenge quoted = base;
  quoted.realm = "say \"hi\"";
  // The name do\main must come out as do\\main, and the realm's inner quotes as \"hi\".
  const std::string header = digest_authorization_header(quoted, "do\\main", "p", "GET", "/", "", "c");
  EXPECT_NE(header.find("username=\"do\\\\main\""), std::string::npos) << header;
  EXPECT_NE(header.find("realm=\"say \\\"hi\\\"\""), std::string::npos) << header;
  // The non-ASCII ü and the tab pass through unescaped; the function adds the surrounding quotes
  // itself.
  EXPECT_EQ(quote_digest_value("ü\t"), "\"ü\t\"");
}

}  // namespace
}  // namespace corvanite::auth
