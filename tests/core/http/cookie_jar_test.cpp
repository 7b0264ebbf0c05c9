// The cookie jar: Set-Cookie parsing and dates, RFC 6265 storage and selection, the
// Cookie merge with the user's header, the listing and reported entries, and the
// cookies.json file (form, round trip, atomic replacement, unreadable files).

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/http/cookies/cookie_file.h"
#include "core/http/cookies/cookie_header.h"
#include "core/http/cookies/cookie_store.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

// Tests cookies at three levels: plain functions that parse, format and merge; a CookieJar in
// memory; and a CookieStore, which joins a jar with a mutex, a file and a load problem. In the
// store tests, store_set_cookies takes the Set-Cookie texts of one answer, fills the jar, saves it
// if there is a file, and returns the entries to report. jar_cookie_header then gives what a
// request to a URL would send. The current time is passed in as a fixed value, so expiry is tested
// by adding seconds instead of waiting.
url::Url url_of(std::string_view text) {
  auto parsed = url::parse_url(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

// Builds a UTC time point: sys_days gives midnight of the date, and the clock parts are added to
// it.
CookieTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return CookieTime{std::chrono::sys_days{std::chrono::year{y} / m / d}} + std::chrono::hours{h} +
         std::chrono::minutes{mi} + std::chrono::seconds{s};
}

// Noon, so a Max-Age of 3600 ends at 13:00 on the same day; the saved-file test spells out that
// time.
const CookieTime kNow = at(2026, 1, 1, 12);

TEST(CookieParse, NameValueAndAttributes) {
  // The parser trims blanks and drops the leading dot of Domain but keeps its letter case. It also
  // keeps both Max-Age and Expires, since the choice between them is made when the cookie is
  // stored.
  auto c = parse_set_cookie(
      " sid = abc ; Path=/api; Domain=.Example.com; Max-Age=60; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Secure; "
      "HttpOnly; SameSite=Lax; Partitioned");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "sid");
  EXPECT_EQ(c->value, "abc");
  EXPECT_EQ(c->path, "/api");
  EXPECT_EQ(c->domain, "Example.com");
  EXPECT_EQ(c->max_age, 60);
  EXPECT_EQ(c->expires, at(2026, 10, 21, 7, 28));
  EXPECT_TRUE(c->secure && c->http_only && c->partitioned);
  EXPECT_EQ(c->same_site, "Lax");

  // Refused are a text without "=", an empty or blank name, and a control character in the name.
  // An empty value is fine, as the next check shows.
  for (const char* refused : {"novalue", "=x", " =x; Path=/", "a\x01=b"}) EXPECT_FALSE(parse_set_cookie(refused)) << refused;
  auto empty_value = parse_set_cookie("a=");
  ASSERT_TRUE(empty_value);
  EXPECT_EQ(empty_value->value, "");
}

TEST(CookieParse, CookieDates) {
  struct Case {
    const char* text;
    std::optional<CookieTime> expected;
  };
  // Two-digit years are widened, 26 to 2026 and 99 to 1999, and the weekday may be missing. A day
  // the month does not have, a year before 1601, hour 24 or a missing time gives no date at all.
  const Case cases[] = {
      {"Wed, 21 Oct 2026 07:28:00 GMT", at(2026, 10, 21, 7, 28)},
      {"Wednesday, 21-Oct-26 07:28:00 GMT", at(2026, 10, 21, 7, 28)},
      {"Sun Nov  6 08:49:37 1994", at(1994, 11, 6, 8, 49, 37)},
      {"21 oct 99 1:2:3", at(1999, 10, 21, 1, 2, 3)},
      {"Wed, 31 Feb 2026 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 1600 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2026 24:00:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cookie_date(c.text), c.expected) << c.text;
  EXPECT_EQ(format_imf_fixdate(at(2026, 10, 21, 7, 28)), "Wed, 21 Oct 2026 07:28:00 GMT");
  // The listing form writes the hour without a leading zero (7, not 07) and puts a plus sign
  // before years above 9999.
  EXPECT_EQ(format_cookie_listing_time(at(2026, 10, 21, 7, 28)), "2026-10-21 7:28:00.0 +00:00:00");
  EXPECT_EQ(format_cookie_listing_time(at(12026, 1, 2, 13, 4, 5)), "+12026-01-02 13:04:05.0 +00:00:00");
}

TEST(CookieHeaderMerge, UserCookiesWinAndTheJarFillsIn) {
  struct Case {
    std::optional<std::string> user;
    std::string jar;
    std::optional<std::string> expected;  //!< none: the header stays as it is
  };
  // The user's pairs come first, and the jar adds only names the user did not give: "b=9;" keeps
  // its b and gains a=1. Names are compared with case, so A and a both stay, and a bare "x" counts
  // as the name x. A user value with non-ASCII bytes is left out of the merged header.
  const Case cases[] = {
      {std::nullopt, "a=1; b=2", "a=1; b=2"},
      {"b=9;", "a=1; b=2", "b=9; a=1"},
      {"a=5; b=6", "a=1; b=2", std::nullopt},
      {"A=5", "a=1", "A=5; a=1"},
      {"x", "x=1; y=2", "x; y=2"},
      {"c=\xC3\xA9", "a=1", "a=1"},
      {" ; ;", "a=1", "a=1"},
      {"", "a=1", "a=1"},
  };
  for (const auto& c : cases) {
    // A null pointer means the request has no Cookie header, which is a different input from an
    // empty one.
    const std::string* user = c.user ? &*c.user : nullptr;
    EXPECT_EQ(merge_cookie_header(user, c.jar), c.expected) << c.user.value_or("<none>");
  }
}

TEST(CookieJarRules, DomainHostOnlyPathSecureAndPublicSuffix) {
  CookieJar jar;
  const auto origin = url_of("https://www.example.com/shop/cart");
  auto store = [&](const char* text, const url::Url& from) { return jar.store(*parse_set_cookie(text), from, kNow); };
  EXPECT_TRUE(store("host=1", origin));                         // host-only, path /shop
  EXPECT_TRUE(store("wide=2; Domain=example.com; Path=/", origin));
  EXPECT_TRUE(store("sec=3; Secure; Path=/", origin));
  EXPECT_FALSE(store("other=4; Domain=example.org", origin));   // not the host's domain
  EXPECT_FALSE(store("tld=5; Domain=com", origin));             // a public suffix
  EXPECT_FALSE(store("sfx=6; Domain=co.uk", url_of("https://shop.example.co.uk/")));
  EXPECT_TRUE(store("own=7; Domain=example.co.uk", url_of("https://shop.example.co.uk/")));
  EXPECT_TRUE(is_public_suffix("com"));
  EXPECT_TRUE(is_public_suffix("co.uk"));
  EXPECT_FALSE(is_public_suffix("example.com"));

  struct Case {
    const char* url;
    const char* expected;
  };
  // A cookie path matches whole segments: /shop covers /shop and /shop/x but not /shopping.
  // Domains likewise match only at a dot, so example.com does not cover badexample.com. Cookies
  // with equally long paths keep the order they were stored in, which puts wide before sec.
  const Case cases[] = {
      {"https://www.example.com/shop/cart", "host=1; wide=2; sec=3"},  // longer path first
      {"https://www.example.com/shop", "host=1; wide=2; sec=3"},
      {"https://www.example.com/shopping", "wide=2; sec=3"},
      {"http://www.example.com/shop/x", "host=1; wide=2"},             // Secure only over https
      {"https://api.example.com/shop", "wide=2"},  // host-only cookies stay on their host
      {"https://example.com/", "wide=2"},
      {"https://badexample.com/", ""},
      {"https://a.shop.example.co.uk/", "own=7"},
  };
  for (const auto& c : cases) {
    std::string header;
    // Joins the cookies in the order select returns them, because that order is part of what is
    // checked.
    for (const auto* cookie : jar.select(url_of(c.url), kNow)) {
      if (!header.empty()) header += "; ";
      header += cookie->attributes.name + "=" + cookie->attributes.value;
    }
    EXPECT_EQ(header, c.expected) << c.url;
  }
}

TEST(CookieJarRules, ExpiryReplacementAndRemoval) {
  CookieJar jar;
  const auto origin = url_of("http://127.0.0.1:8080/");
  auto store = [&](const char* text, CookieTime now = kNow) { return jar.store(*parse_set_cookie(text), origin, now); };
  store("a=1; Max-Age=3600");
  store("b=1; Expires=Wed, 21 Oct 2020 07:28:00 GMT");  // already expired: not stored
  store("c=1; Max-Age=10; Expires=Wed, 21 Oct 2020 07:28:00 GMT");  // Max-Age wins
  store("a=2; Max-Age=3600");                                        // replaces, keeps its place
  ASSERT_EQ(jar.cookies().size(), 2u);
  EXPECT_EQ(jar.cookies()[0].attributes.value, "2");
  // After 11 seconds c, with its Max-Age of 10, is no longer selected, while a still has most of
  // its hour.
  EXPECT_EQ(jar.select(origin, kNow + 11s).size(), 1u);
  // A Max-Age of 0 is how a server deletes a cookie: the stored a goes, and nothing takes its
  // place.
  store("a=x; Max-Age=0");
  ASSERT_EQ(jar.cookies().size(), 1u);
  EXPECT_EQ(jar.cookies()[0].attributes.name, "c");
  EXPECT_FALSE(jar.store(*parse_set_cookie("d=1; Domain=0.0.1"), origin, kNow));  // an IP has no parent domain
}

TEST(CookieJarRules, PlainHttpAnswersNeitherPlantNorShadowSecureCookies) {
  struct Case {
    const char* from;
    bool stored;
  };
  // Secure from plain http: refused, except from hosts that never leave the machine.
  const Case secure_cases[] = {
      {"http://shop.example.com/", false},  {"https://shop.example.com/", true}, {"http://localhost:8080/", true},
      {"http://api.localhost/", true},      {"http://127.0.0.1/", true},         {"http://127.10.0.3:81/", true},
      {"http://[::1]:9000/", true},         {"http://127.example.com/", false},  {"http://localhost.example/", false},
      {"http://10.0.0.1/", false},
  };
  for (const auto& c : secure_cases) {
    CookieJar jar;
    EXPECT_EQ(jar.store(*parse_set_cookie("sec=1; Secure"), url_of(c.from), kNow), c.stored) << c.from;
    EXPECT_EQ(jar.cookies().size(), c.stored ? 1u : 0u) << c.from;
  }

  // A stored Secure cookie is not replaced, nor shadowed on a narrower path or a
  // subdomain, by a plain cookie of the same name from http; https may replace it.
  CookieJar jar;
  ASSERT_TRUE(jar.store(*parse_set_cookie("sid=good; Secure; Domain=example.com; Path=/"),
                        url_of("https://shop.example.com/"), kNow));
  EXPECT_FALSE(jar.store(*parse_set_cookie("sid=evil; Domain=example.com; Path=/"), url_of("http://shop.example.com/"), kNow));
  EXPECT_FALSE(jar.store(*parse_set_cookie("sid=evil; Path=/cart"), url_of("http://shop.example.com/"), kNow));
  EXPECT_TRUE(jar.store(*parse_set_cookie("other=plain; Path=/"), url_of("http://shop.example.com/"), kNow));
  // The same name is accepted here because elsewhere.test has nothing to do with the Secure
  // cookie's domain.
  EXPECT_TRUE(jar.store(*parse_set_cookie("sid=plain; Path=/"), url_of("http://elsewhere.test/"), kNow));
  EXPECT_TRUE(jar.store(*parse_set_cookie("sid=new; Secure; Domain=example.com; Path=/"),
                        url_of("https://www.example.com/"), kNow));
  std::string sent;
  for (const auto* cookie : jar.select(url_of("https://shop.example.com/cart"), kNow)) {
    sent += cookie->attributes.name + "=" + cookie->attributes.value + ";";
  }
  // sid=new took over the place of sid=good, so it still comes before other. The sid=plain cookie
  // belongs to another host and is not sent.
  EXPECT_EQ(sent, "sid=new;other=plain;");
}

TEST(CookieEntries, ReportedEntriesAndTheListing) {
  CookieStore store;
  const auto origin = url_of("http://[::1]:9000/a/b");
  // Three of the four texts give an entry, since "broken" has no "=". The Secure cookie is
  // accepted over http because [::1] is a loopback host.
  const auto entries = store_set_cookies(
      store, origin,
      {"m=1; Max-Age=60", "e=2; Domain=.[::1]; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Secure; HttpOnly", "broken",
       "s=3; Path=/a"},
      true, kNow);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].domain, "[::1]");
  // Without a Path attribute the reported entry says "/". The path the jar matches with is derived
  // from the request URL instead, as the saved "/a" for /a/b shows in the file test below.
  EXPECT_EQ(entries[0].path, "/");
  EXPECT_EQ(entries[0].expires, "max-age=60s");
  EXPECT_EQ(entries[1].domain, "[::1]");
  EXPECT_EQ(entries[1].expires, "2026-10-21 7:28:00.0 +00:00:00");
  EXPECT_TRUE(entries[1].secure && entries[1].http_only);
  EXPECT_EQ(entries[2].expires, std::nullopt);

  // The listing shows attributes as the server sent them: where the reported entry filled in the
  // host and a max-age text, the listing leaves the domain empty and the date unset.
  const auto listed = list_cookies_at(store, kNow);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].domain, "");        // host-only: no Domain attribute
  EXPECT_EQ(listed[0].expires, std::nullopt);  // Max-Age alone lists no date
  EXPECT_EQ(listed[2].path, "/a");
  // After the minute the Max-Age cookie is gone from the listing; the session one stays.
  const auto later = list_cookies_at(store, kNow + 61s);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].name, "e");
}

TEST(CookieEntries, JarOffReportsButStoresNothing) {
  testing::TempDir dir;
  auto store = load_cookie_jar(dir / "cookies.json");
  // The false argument is the switch for a jar that is off. Two entries come back because
  // "nothing" does not parse, and neither the load nor this call may create the file.
  const auto entries =
      store_set_cookies(*store, url_of("http://127.0.0.1/"), {"a=1; Max-Age=60", "b=2", "nothing"}, false, kNow);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(store->jar.cookies().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "cookies.json"));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// cookies.json. The file member is initialised from dir and therefore has to stay declared after
// it.
class CookieFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path file = dir / "cookies.json";
};

TEST_F(CookieFileTest, SavedFormSessionCookiesLeftOutAndModePrivate) {
  auto store = load_cookie_jar(file);
  store_set_cookies(*store, url_of("https://www.example.com/a/b"),
                    {"p=1; Max-Age=3600; SameSite=None; HttpOnly", "d=2; Domain=.example.com; Path=/x; "
                                                                     "Expires=Wed, 21 Oct 2026 07:28:00 GMT",
                     "session=3"},
                    true, kNow);
  // The raw cookie is written anew with its attributes in a fixed order, and SameSite=None brings
  // Secure with it. The flag beside the path is true when the cookie named a Path itself and false
  // when it was derived from the URL. A relative Max-Age is saved as an absolute time, here noon
  // plus 3600 seconds, so the lifetime does not start again on each load.
  const std::string expected = R"([
  {
    "raw_cookie": "p=1; HttpOnly; SameSite=None; Secure; Max-Age=3600",
    "path": [
      "/a",
      false
    ],
    "domain": {
      "HostOnly": "www.example.com"
    },
    "expires": {
      "AtUtc": "2026-01-01T13:00:00Z"
    }
  },
  {
    "raw_cookie": "d=2; Path=/x; Domain=example.com; Expires=Wed, 21 Oct 2026 07:28:00 GMT",
    "path": [
      "/x",
      true
    ],
    "domain": {
      "Suffix": "example.com"
    },
    "expires": {
      "AtUtc": "2026-10-21T07:28:00Z"
    }
  }
]
)";
  EXPECT_EQ(testing::read_file_bytes(file), expected);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file-type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The session cookie is still sent while the engine runs.
  EXPECT_EQ(jar_cookie_header(*store, url_of("https://www.example.com/a/c"), kNow), "p=1; session=3");

  // Clearing also rewrites the file at once, as an empty array, so the old cookies do not return
  // on the next load.
  clear_cookie_jar(*store);
  EXPECT_EQ(testing::read_file_bytes(file), "[]\n");
}

TEST_F(CookieFileTest, RoundTripsByteExact) {
  auto first = load_cookie_jar(file);
  store_set_cookies(*first, url_of("http://localhost:3000/api/v1/x"),
                    {"a=1; Max-Age=100; Secure; Partitioned", "b=\"q\"; Domain=localhost; Path=/; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
                     "c=; HttpOnly; SameSite=Strict; Max-Age=50; Domain="},
                    true, kNow);
  const std::string saved = testing::read_file_bytes(file);
  // Without this check, two empty jars would also compare equal below and prove nothing.
  ASSERT_NE(saved, "[]\n");
  auto second = load_cookie_jar(file);
  EXPECT_EQ(second->jar.cookies().size(), 3u);
  // Removing the file first makes sure the bytes compared below come from the second store's save
  // and not from the first.
  std::filesystem::remove(file);
  save_cookie_jar(*second, kNow);
  EXPECT_EQ(testing::read_file_bytes(file), saved);
  // c comes first because its derived path /api/v1 is longer than b's "/". The Secure cookie a
  // could be stored from localhost but is not sent over plain http. The quotes around q are part
  // of the value and survive the round trip.
  EXPECT_EQ(jar_cookie_header(*second, url_of("http://localhost:3000/api/v1/y"), kNow), "c=; b=\"q\"");
}

//! Files of the folder whose names start with "cookies.json.corrupt-".
std::vector<std::filesystem::path> set_aside_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("cookies.json.corrupt-")) out.push_back(entry.path());
  }
  return out;
}

TEST_F(CookieFileTest, MissingFileGivesAnEmptyJarQuietly) {
  auto store = load_cookie_jar(file);
  EXPECT_TRUE(store->jar.cookies().empty());
  EXPECT_EQ(store->load_problem, "");
  // A store may also have no file at all; it too begins with an empty jar.
  EXPECT_TRUE(load_cookie_jar(std::nullopt)->jar.cookies().empty());
}

// A file that is not a JSON array is kept aside, never overwritten by the next save.
TEST_F(CookieFileTest, UnreadableFileIsKeptAsideAndReported) {
  // Three ways to be unreadable: text that is not JSON, valid JSON that is not an array, and an
  // empty file.
  for (const char* text : {"not json", "{}", ""}) {
    // Clears the copy left by the previous round, so that the count of one below speaks for this
    // text alone.
    for (const auto& old : set_aside_files(dir.path())) std::filesystem::remove(old);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    auto store = load_cookie_jar(file);
    EXPECT_TRUE(store->jar.cookies().empty()) << text;
    const auto aside = set_aside_files(dir.path());
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_NE(store->load_problem.find("could not be read"), std::string::npos) << store->load_problem;
    EXPECT_NE(store->load_problem.find(aside[0].string()), std::string::npos) << store->load_problem;
    // This save writes a new file at the original path. The copy set aside must still hold the old
    // text afterwards.
    store_set_cookies(*store, url_of("http://127.0.0.1/"), {"fresh=1; Max-Age=60"}, true, kNow);
    EXPECT_EQ(testing::read_file_bytes(aside[0]), text);
    EXPECT_NE(testing::read_file_bytes(file).find("fresh=1"), std::string::npos);
  }
}

// One bad element costs only itself; the file as it was is kept beside the jar.
TEST_F(CookieFileTest, UnreadableElementsAreSkippedOneByOne) {
  const std::string good = R"({"raw_cookie":"good=1","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  // Four elements, of which only the second is readable: the first is a number and not an object,
  // the third has an unknown kind of domain, and the fourth has a month 13.
  const std::string text = "[1," + good +
                           R"(,{"raw_cookie":"a=1","path":["/",true],"domain":{"Other":"x"},"expires":"SessionEnd"},)"
                           R"({"raw_cookie":"b=1","path":["/",true],"domain":{"HostOnly":"x"},"expires":{"AtUtc":"2026-13-01T00:00:00Z"}}])";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  auto store = load_cookie_jar(file);
  ASSERT_EQ(store->jar.cookies().size(), 1u);
  EXPECT_EQ(jar_cookie_header(*store, url_of("http://127.0.0.1/x"), kNow), "good=1");
  EXPECT_NE(store->load_problem.find("3 unreadable element(s)"), std::string::npos) << store->load_problem;
  const auto aside = set_aside_files(dir.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file_bytes(aside[0]), text);
}

TEST(CookieLimits, OversizedCookiesAreRefusedAndNotReported) {
  CookieStore store;
  const std::string fits(4096 - 1, 'v');   // name "a" + value: 4096 bytes
  const std::string over(4096, 'v');       // 4097 bytes
  auto entries = store_set_cookies(store, url_of("http://127.0.0.1/"), {"a=" + fits, "b=" + over, "c=1"}, true, kNow);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[1].name, "c");
  EXPECT_EQ(store.jar.cookies().size(), 2u);
  // With the jar off nothing is refused: every parsed cookie is reported.
  EXPECT_EQ(store_set_cookies(store, url_of("http://127.0.0.1/"), {"b=" + over}, false, kNow).size(), 1u);
  // A cookie refused for its domain is not reported either.
  EXPECT_TRUE(store_set_cookies(store, url_of("http://127.0.0.1/"), {"d=1; Domain=example.com"}, true, kNow).empty());
}

TEST(CookieLimits, EachDomainKeepsItsNewest180AndTheHeaderStaysSendable) {
  CookieStore store;
  std::vector<std::string> many;
  // Of c0 to c199 the newest 180 stay, which drops c0 to c19. The limit counts each domain for
  // itself, so b.test adds its one cookie and the total is 181.
  for (int i = 0; i < 200; ++i) many.push_back(fmt::format("c{}=v; Max-Age=3600", i));
  store_set_cookies(store, url_of("http://a.test/"), many, true, kNow);
  store_set_cookies(store, url_of("http://b.test/"), {"other=1"}, true, kNow);
  EXPECT_EQ(store.jar.cookies().size(), 181u);
  const std::string header = *jar_cookie_header(store, url_of("http://a.test/"), kNow);
  // The "=" in the search text matters: without it c190 to c199 would match too.
  EXPECT_EQ(header.find("c19="), std::string::npos);  // the oldest twenty went
  // rfind with position 0 can only match at the very start, so c20, the oldest one kept, has to
  // lead the header.
  EXPECT_EQ(header.rfind("c20=v", 0), 0u);
  EXPECT_EQ(jar_cookie_header(store, url_of("http://b.test/"), kNow), "other=1");

  // Ninety cookies of 4 KB each: the jar keeps them, but sends only what fits 32 KiB.
  CookieStore big;
  std::vector<std::string> large;
  for (int i = 0; i < 90; ++i) large.push_back(fmt::format("k{:02}={}; Max-Age=3600", i, std::string(4000, 'x')));
  EXPECT_EQ(store_set_cookies(big, url_of("http://h.test/"), large, true, kNow).size(), 90u);
  const std::string sent = *jar_cookie_header(big, url_of("http://h.test/"), kNow);
  EXPECT_LE(sent.size(), kMaxJarCookieHeaderBytes);
  // Each pair is 4004 bytes, so eight of them with their separators make 32046 and a ninth would
  // pass 32768. This lower bound proves that the header is filled with as many whole cookies as
  // fit, not simply cut short early.
  EXPECT_GT(sent.size(), kMaxJarCookieHeaderBytes - 4100);
}

TEST_F(CookieFileTest, InterruptedSaveKeepsTheOldFile) {
  auto store = load_cookie_jar(file);
  store_set_cookies(*store, url_of("http://127.0.0.1/"), {"old=1; Max-Age=3600"}, true, kNow);
  const std::string before = testing::read_file_bytes(file);
  ASSERT_NE(before, "[]\n");
  {
    // Stores straight into the jar, under its mutex, because store_set_cookies would also save.
    // This way the file keeps the old content while memory holds about 64 KB of new cookies.
    std::lock_guard lock(store->mutex);
    for (int i = 0; i < 16; ++i) {
      store->jar.store(*parse_set_cookie(fmt::format("big{}={}; Max-Age=3600", i, std::string(4000, 'x'))),
                       url_of("http://127.0.0.1/"), kNow);
    }
  }
  // A child process saves under a file-size limit smaller than the new content, so the
  // write stops part-way, as a full disk would stop it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit. Ignored, it lets the write fail
    // with an error that the save can return.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Status saved = try_save_cookie_jar(*store, kNow);
    ::_exit(saved ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Makes sure the child ended by itself; the exit code means nothing if a signal killed it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the save failed ...
  EXPECT_EQ(testing::read_file_bytes(file), before);  // ... and the old file is whole
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
  // Without the limit the next save goes through.
  ASSERT_TRUE(try_save_cookie_jar(*store, kNow));
  // The failed save happened on the child's copy, so the parent's jar still has the new cookies to
  // write.
  EXPECT_NE(testing::read_file_bytes(file).find("big0="), std::string::npos);
}

TEST_F(CookieFileTest, ConcurrentStoresLeaveTheWholeJarOnDisk) {
  auto store = load_cookie_jar(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references, which stay valid since the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        store_set_cookies(*store, url_of("http://127.0.0.1/"), {fmt::format("c{}_{}=v; Max-Age=3600", t, i)}, true, kNow);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Reading through a second store counts what reached the disk, not what is in memory. Four
  // threads with 25 different names give 100, below the limit of 180 per domain, so a smaller
  // count would mean that an older state of the jar was saved last.
  auto reread = load_cookie_jar(file);
  EXPECT_EQ(reread->jar.cookies().size(), 100u);
}

}  // namespace
}  // namespace corvanite
