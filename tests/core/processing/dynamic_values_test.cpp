/*
 * Asks the generator for values by name and checks the returned text, mostly against regular
 * expressions because the values are random. Tables pair a name with a pattern and draw it
 * repeatedly, and a form without a pattern must give no value. Where a pattern cannot tell right
 * from wrong, the tests recompute a checksum, compare with the system clock or look the value up
 * in the word lists. Formatting of instants is also tested apart from the clock, with fixed
 * seconds and nanoseconds. The tests keep no shared state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "core/processing/dynamic_vars/dynamic_values.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/processing/dynamic_vars/word_lists.h"

namespace corvanite {
namespace {

// Draws per simple name: a single draw could miss a form that turns up now and then.
constexpr int kSamples = 40;

// Luhn check over a text of decimal digits. Counting from the right, each second digit is doubled,
// and a result above 9 loses 9, so 8 becomes 16 and then 7. The sum must be a multiple of 10: `18`
// gives 8 + 2 = 10 and passes.
bool luhn_valid(const std::string& digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

// The first four characters move to the end, letters become numbers from 10 up, and the whole
// number must leave 1 when divided by 97. The text needs at least four characters, since substr(4)
// throws on a shorter one.
bool iban_valid(const std::string& iban) {
  std::string moved = iban.substr(4) + iban.substr(0, 4);
  int remainder = 0;
  for (char c : moved) {
    // A is 10, so `DE` contributes the digits 1314.
    std::string digits = (c >= 'A' && c <= 'Z') ? std::to_string(c - 'A' + 10) : std::string(1, c);
    // Taking the remainder after each digit keeps the value at 969 or less, although the full
    // number would not fit in an integer type.
    for (char d : digits) remainder = (remainder * 10 + (d - '0')) % 97;
  }
  return remainder == 1;
}

TEST(DynamicValues, SimpleNamesHaveTheirFormats) {
  // Shared by the three date names. The plus sign and the parentheses are escaped because they are
  // literal text here.
  const std::string date_text = R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d{4} \d\d:\d\d:\d\d GMT\+0000 \(Coordinated Universal Time\))";
  struct Case {
    std::string name, pattern;
  };
  // Several patterns carry a range as well as a shape. The first and last parts of an IP address
  // run from 1 to 254, the middle two from 0 to 255. IPv6 groups have no leading zeros. The age in
  // the JSON text runs from 18 to 90, and the first three digits of a phone number from 200 to
  // 989. A ULID starts with 0 to 7, because 26 characters of 5 bits hold 130 bits and the
  // identifier has 128.
  const Case cases[] = {
      {"uuid", "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
      {"guid", "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
      {"randomUUID", "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
      {"randomUlid", "[0-7][0-9A-HJKMNP-TV-Z]{25}"},
      {"randomNanoId", "[_\\-0-9a-zA-Z]{21}"},
      {"randomHex", "[0-9a-f]{16}"},
      {"randomString", "[0-9a-zA-Z]{16}"},
      {"randomPassword", "[0-9a-zA-Z]{15}"},
      {"randomAlphaNumeric", "[0-9a-zA-Z]"},
      {"randomOtp", "\\d{6}"},
      {"timestamp", "\\d{10,}"},
      {"timestampMs", "\\d{13,}"},
      {"isoTimestamp", "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"},
      {"isoDate", "\\d{4}-\\d\\d-\\d\\d"},
      {"randomDatePast", date_text},
      {"randomDateFuture", date_text},
      {"randomDateRecent", date_text},
      {"randomInt", "(\\d|[1-9]\\d{1,2}|1000)"},
      {"randomFloat", "\\d{1,3}\\.\\d\\d"},
      {"randomDigit", "\\d"},
      {"randomBoolean", "true|false"},
      {"randomPrice", "[1-9]\\d{0,2}\\.\\d\\d"},
      {"randomSemver", "\\d\\.\\d\\.\\d"},
      {"randomLatitude", "-?\\d{1,2}\\.\\d{4}"},
      {"randomLongitude", "-?\\d{1,3}\\.\\d{4}"},
      {"randomHexColor", "#[0-9a-f]{6}"},
      {"randomZipCode", "\\d{5}"},
      {"randomIP", "([1-9]\\d?|1\\d\\d|2[0-4]\\d|25[0-4])(\\.(\\d|[1-9]\\d|1\\d\\d|2[0-4]\\d|25[0-5])){2}\\.([1-9]\\d?|1\\d\\d|2[0-4]\\d|25[0-4])"},
      {"randomIPV6", "([0-9a-f]|[1-9a-f][0-9a-f]{1,3})(:([0-9a-f]|[1-9a-f][0-9a-f]{1,3})){7}"},
      {"randomMACAddress", "[0-9a-f]{2}(:[0-9a-f]{2}){5}"},
      {"randomUrl", "https://[a-z]+\\.[a-z]+"},
      {"randomEmail", "[a-z]+([._][a-z]+)?\\d*@example\\.(com|net|org)"},
      {"randomExampleEmail", "[a-z]+([._][a-z]+)?\\d*@example\\.(com|net|org)"},
      {"randomUserName", "[A-Z][a-z]+(\\.[A-Z][a-z]+|_[A-Z][a-z]+([1-9]|[1-9]\\d)|(1\\d|[2-9]\\d|[1-9]\\d{2,3}))"},
      {"randomHttpStatus", "[1-5]\\d\\d"},
      {"randomPhoneNumber", "(2\\d\\d|[3-8]\\d\\d|9[0-8]\\d)-\\d{3}-\\d{4}"},
      {"randomPhoneNumberExt", "\\d{1,2}-\\d{3}-\\d{3}-\\d{4}"},
      {"randomPhoneE164", "\\+1\\d{10}"},
      {"randomStreetAddress", "[1-9]\\d{0,3} [A-Za-z]+ [A-Za-z]+"},
      {"randomBankAccount", "\\d{8}"},
      {"randomBankAccountIban", "DE\\d{20}"},
      {"randomBankAccountBic", "[A-Z]{4}(US|GB|DE|FR|NL|CH|IN|NP|JP|AU)[A-Z0-9]{2}"},
      {"randomCreditCard", "4\\d{15}"},
      {"randomCreditCardMask", "\\d{4}"},
      {"randomBitcoin", "[13][1-9A-HJ-NP-Za-km-z]{25,33}"},
      {"randomPhrase", "Try to .+ the .+, maybe it will .+ the .+!"},
      {"randomFileName", "[a-z]+_[a-z]+\\.[a-z0-9]+"},
      {"randomFilePath", "/[A-Za-z]+/[a-z]+/[a-z]+\\.[a-z0-9]+"},
      {"randomDirectoryPath", "/[A-Za-z]+/[a-z]+"},
      {"randomJson", R"(\{"id":"[0-9a-f-]{36}","name":"[A-Za-z]+ [A-Za-z]+","age":(1[89]|[2-8]\d|90),"active":(true|false)\})"},
      {"randomImageUrl", "https://[a-z.]+/seed/[0-9a-f]{8}/640/480"},
      {"randomAvatarImage", "https://[a-z.]+/300\\?u=[0-9a-f]{8}"},
      {"randomCatsImage", "https://[a-z.]+/640/480/cats\\?lock=([1-9]\\d{0,4}|100000)"},
      {"randomLoremSlug", "[a-z]+-[a-z]+-[a-z]+"},
      {"randomLoremSentence", "[A-Z][a-z]*( [a-z]+){4,9}\\."},
      {"randomLoremWords", "[a-z]+ [a-z]+ [a-z]+"},
  };
  for (const auto& c : cases) {
    const std::regex pattern(c.pattern);
    for (int i = 0; i < kSamples; ++i) {
      auto value = generate_dynamic_variable(c.name);
      // Ends the test when a name gives nothing, before the value is dereferenced.
      ASSERT_TRUE(value) << c.name;
      // regex_match has to cover the whole text, so the patterns need no anchors and stray
      // characters at either end fail.
      EXPECT_TRUE(std::regex_match(*value, pattern)) << c.name << " gave " << *value;
    }
  }
}

TEST(DynamicValues, TableHoldsEveryNameAndOnlyThose) {
  EXPECT_EQ(simple_dynamic_variable_count(), 137u);
  // Names are matched by exact case and spacing and without the dollar sign, and a simple name
  // does not take parentheses. Spaces around a name are dropped, as the last check shows.
  for (std::string name : {"", "randomfirstname", "random First Name", "uuid()", "nope", "$uuid"}) {
    EXPECT_FALSE(generate_dynamic_variable(name)) << name;
  }
  EXPECT_TRUE(generate_dynamic_variable("  uuid  "));
}

// Covers properties a pattern cannot express, over 200 draws.
TEST(DynamicValues, ChecksumsAndStructure) {
  for (int i = 0; i < 200; ++i) {
    auto card = *generate_dynamic_variable("randomCreditCard");
    EXPECT_TRUE(luhn_valid(card)) << card;
    auto iban = *generate_dynamic_variable("randomBankAccountIban");
    // Two letters and 20 digits.
    EXPECT_EQ(iban.size(), 22u);
    EXPECT_TRUE(iban_valid(iban)) << iban;
    EXPECT_EQ(generate_dynamic_variable("randomMACAddress")->size(), 17u);
    auto paragraphs = *generate_dynamic_variable("randomLoremParagraphs");
    std::size_t separators = 0;
    // Counts the separators by searching again from one past the last hit; two of them mean three
    // paragraphs.
    for (std::size_t p = paragraphs.find("\n \r"); p != std::string::npos; p = paragraphs.find("\n \r", p + 1)) ++separators;
    EXPECT_EQ(separators, 2u);
    EXPECT_EQ(generate_dynamic_variable("randomLoremLines")->find('\r'), std::string::npos);
  }
  auto uri = *generate_dynamic_variable("randomImageDataUri");
  EXPECT_EQ(uri.size(), 363u);
  EXPECT_TRUE(uri.starts_with("data:image/svg+xml;charset=UTF-8,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org"));
  EXPECT_TRUE(uri.ends_with("640x480%3C%2Ftext%3E%3C%2Fsvg%3E"));
}

// The first ten characters of a ULID encode its millisecond and the rest is random, so the order
// is compared on those ten alone.
TEST(DynamicValues, UlidsSortByTime) {
  auto first = *generate_dynamic_variable("randomUlid");
  auto start = std::chrono::steady_clock::now();
  // Starting with the same text makes the loop below draw at least once.
  std::string later = first;
  // Wait for the millisecond to change (bounded by the clock, not by a count of tries).
  while (later.substr(0, 10) == first.substr(0, 10) && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    later = *generate_dynamic_variable("randomUlid");
  }
  // If the two seconds run out without a new millisecond, the prefixes are still equal and this
  // fails.
  EXPECT_LT(first.substr(0, 10), later.substr(0, 10));
}

// Covers names with arguments, with their defaults, limits and refusals. The clock forms take an
// offset with an optional sign and a lower-case unit: `5 d` may have a space before the unit, but
// `+ 5m` may not have one after the sign.
TEST(DynamicValues, ParameterisedForms) {
  struct Case {
    std::string name;
    std::optional<std::string> pattern;  //!< nullopt: no value
  };
  // Empty parentheses give the default length, 16 for hex. Lengths run from 1 to 4096 and may
  // carry a plus sign, quotes or leading zeros. One argument to randomInt sets a range between it
  // and 0, so -5 gives -5 to 0, and reversed bounds are accepted. randomFloat holds its decimals
  // to 12 when asked for 20. An empty argument to randomPick is a choice of its own. Offsets are
  // refused both when the number is too big for 64 bits and when the resulting time is out of
  // range.
  const Case cases[] = {
      {"randomHex()", "[0-9a-f]{16}"},
      {"randomAlphaNumeric()", "[0-9a-zA-Z]{16}"},
      {"randomHex(+8)", "[0-9a-f]{8}"},
      {"randomHex('8')", "[0-9a-f]{8}"},
      {"randomHex(0008)", "[0-9a-f]{8}"},
      {"randomHex(4096)", "[0-9a-f]{4096}"},
      {"randomHex(0)", std::nullopt},
      {"randomHex(4097)", std::nullopt},
      {"randomHex(-3)", std::nullopt},
      {"randomHex(3.0)", std::nullopt},
      {"randomHex(abc)", std::nullopt},
      {"randomDigits()", "\\d{6}"},
      {"randomString(3)", "[0-9a-zA-Z]{3}"},
      {"randomLoremWords(2)", "[a-z]+ [a-z]+"},
      {"randomInt(10)", "(\\d|10)"},
      {"randomInt(10, 1)", "([1-9]|10)"},
      {"randomInt(-5)", "(-[1-5]|0)"},
      {"randomInt(5, 5)", "5"},
      {"randomInt(1.9, 3.2)", "[1-3]"},
      {"randomInt (1, 6)", "[1-6]"},
      {"randomInt(x)", std::nullopt},
      {"randomInt()", std::nullopt},
      {"randomInt(1, 6", std::nullopt},
      {"randomInt(1, 6)x", std::nullopt},
      {"randomInt(", std::nullopt},
      {"randomFloat(1, 2, 0)", "[12]"},
      {"randomFloat(0, 1, 20)", "0\\.\\d{12}"},
      {"randomFloat(4, 4)", "4\\.00"},
      {"randomFloat(nan, 3)", "3\\.00"},
      {"randomFloat(1)", std::nullopt},
      {"randomFloat(0, inf)", std::nullopt},
      {"randomFloat(1, 2, x)", std::nullopt},
      {"randomPick(a)", "a"},
      {"randomPick('x y', 'z')", "x y|z"},
      {"randomPick(a,,b)", "a||b"},
      {"randomPick()", std::nullopt},
      {"uuid()", std::nullopt},
      {"noSuchForm(1)", std::nullopt},
      {"isoDate()", std::nullopt},
      {"timestamp( )", std::nullopt},
      {"isoTimestamp(,)", std::nullopt},
      {"isoDate(1y)", std::nullopt},
      {"isoDate(5D)", std::nullopt},
      {"isoDate(-)", std::nullopt},
      {"isoDate(+ 5m)", std::nullopt},
      {"isoDate(1.5h)", std::nullopt},
      {"isoDate(5 d)", "\\d{4}-\\d\\d-\\d\\d"},
      {"isoTimestamp(+1w)", "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"},
      {"timestamp(+99999999999999999999s)", std::nullopt},
      {"timestamp(+9999999999999999s)", std::nullopt},
      {"timestamp(-9223372036854775)", std::nullopt},  // before the calendar's first year
      {"timestamp(-60)", "\\d+"},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 20; ++i) {
      auto value = generate_dynamic_variable(c.name);
      // A refused form is tried once and the loop ends; value_or supplies the unexpected text for
      // the message.
      if (!c.pattern) {
        EXPECT_FALSE(value) << c.name << " gave " << value.value_or("");
        break;
      }
      ASSERT_TRUE(value) << c.name;
      EXPECT_TRUE(std::regex_match(*value, std::regex(*c.pattern))) << c.name << " gave " << *value;
    }
  }
}

// The timestamp text, written digit by digit for four-digit years and by the formatter
// past them: the epoch, a leap day, the last millisecond of a second, the last second of
// year 9999, the first of year 10000 and a second before the epoch.
TEST(DynamicValues, TimestampTextsOfEdgeInstants) {
  // Nanoseconds are cut to milliseconds and not rounded: 999,999,999 gives .999 and does not carry
  // into the next second. They count forward from the second even before the epoch, so -1 with
  // 5,000,000 is 23:59:59.005.
  const std::pair<UtcInstant, const char*> rows[] = {
      {{0, 0}, "1970-01-01T00:00:00.000Z"},
      {{951'782'400, 3'000'000}, "2000-02-29T00:00:00.003Z"},
      {{1'700'000'000, 999'999'999}, "2023-11-14T22:13:20.999Z"},
      {{253'402'300'799, 0}, "9999-12-31T23:59:59.000Z"},
      {{253'402'300'800, 0}, "10000-01-01T00:00:00.000Z"},
      {{-1, 5'000'000}, "1969-12-31T23:59:59.005Z"},
  };
  for (const auto& [at, text] : rows) EXPECT_EQ(iso_timestamp_text(at), text) << at.seconds << "." << at.nanos;
}

TEST(DynamicValues, ClockFormsFollowTheOffset) {
  // Read before the values are generated, so they may be later than this but not earlier, short of
  // a clock change; the bounds below leave room for a second ticking over.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // An offset without a unit is in seconds.
  auto minus_minute = std::stoll(*generate_dynamic_variable("timestamp(-60)"));
  EXPECT_GE(minus_minute, now - 61);
  EXPECT_LE(minus_minute, now - 59);
  // One day is 86,400 seconds; the bounds allow one second less and two more.
  auto plus_day = std::stoll(*generate_dynamic_variable("timestamp(+1d)"));
  EXPECT_GE(plus_day, now + 86399);
  EXPECT_LE(plus_day, now + 86402);
  // The unit `m` means minutes: 15 of them are 900 seconds.
  auto fifteen = std::stoll(*generate_dynamic_variable("timestamp(+15 m)"));
  EXPECT_GE(fifteen, now + 899);
  // Fixed instants check the weekday and the zero-padded day, including one second before the
  // epoch.
  EXPECT_EQ(format_utc_date_text(UtcInstant{1709647389, 0}), "Tue Mar 05 2024 14:03:09 GMT+0000 (Coordinated Universal Time)");
  EXPECT_EQ(format_utc_date_text(UtcInstant{-1, 0}), "Wed Dec 31 1969 23:59:59 GMT+0000 (Coordinated Universal Time)");
}

TEST(DynamicValues, WordListsHaveTheirSizesWithoutRepeats) {
  namespace w = dynamic_words;
  // A set drops repeats, so a list with a word in it twice gives a set smaller than itself.
  auto distinct = [](const auto& list) {
    std::set<std::string_view> seen(list.begin(), list.end());
    return seen.size() == list.size();
  };
  EXPECT_TRUE(distinct(w::kFirstNames) && distinct(w::kLastNames) && distinct(w::kCities));
  EXPECT_TRUE(distinct(w::kCatchPhraseAdjectives) && distinct(w::kCatchPhraseDescriptors) &&
              distinct(w::kCatchPhraseNouns));
  EXPECT_TRUE(distinct(w::kBuzzVerbs) && distinct(w::kBuzzAdjectives) && distinct(w::kBuzzNouns));
  // These sizes are pinned, so adding or removing a word means changing the number here too.
  EXPECT_EQ(w::kCatchPhraseAdjectives.size(), 100u);
  EXPECT_EQ(w::kCatchPhraseDescriptors.size(), 101u);
  EXPECT_EQ(w::kCatchPhraseNouns.size(), 104u);
  EXPECT_EQ(w::kBuzzAdjectives.size(), 65u);
  EXPECT_EQ(w::kLoremWords.size(), 62u);
  EXPECT_EQ(w::kStates.size(), 20u);
  EXPECT_EQ(w::kCountries.size(), 30u);
  EXPECT_EQ(w::kCurrencies.size(), 20u);
  // One column of one row: a symbol is always one of the table's symbols.
  std::set<std::string_view> symbols;
  for (const auto& row : w::kCurrencies) symbols.insert(row.symbol);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(symbols.contains(*generate_dynamic_variable("randomCurrencySymbol")));
}

}  // namespace
}  // namespace corvanite
