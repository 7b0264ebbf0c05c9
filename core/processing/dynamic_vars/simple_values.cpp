// The fixed simple names of dynamic values, one generator each.

#include <functional>
#include <unordered_map>

#include <fmt/core.h>

#include "core/processing/dynamic_vars/dynamic_values.h"
#include "core/processing/dynamic_vars/random_source.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/processing/dynamic_vars/word_lists.h"
#include <sys/random.h>

namespace corvanite {

namespace {

namespace w = dynamic_words;
namespace r = dynamic_random;

using dynamic_random::kBase62;
using dynamic_random::kDigits;
using dynamic_random::kLowerHex;
// Holds 64 characters, so each one drawn carries exactly 6 bits: the 21 used by randomNanoId give
// 126 bits. Adding or dropping a character changes that figure.
constexpr std::string_view kIdentifier = "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kUpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

using Generator = std::function<std::string()>;

// A version 4 UUID from 16 bytes read straight from the kernel's random source.
std::string os_uuid_v4() {
  // The buffer starts out uninitialised, so the loop below has to fill all 16 bytes before any of
  // them is masked or printed.
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // One call may deliver fewer bytes than asked for, so each round asks only for the remainder
    // and writes it behind what is already there. After a first read of 10 bytes, the next call
    // asks for 6 at b + 10.
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // The high half of byte 6 is the UUID version and must be 4, while the low half stays random:
  // 0xab becomes 0x4b. The third group of the text therefore starts with "4".
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 are the UUID variant and must be binary 10: 0xff becomes 0xbf. The
  // fourth group therefore starts with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

// Copies a list entry into an owned string. The generators need this because a string_view neither
// converts implicitly to the std::string they return nor joins to a string literal with +.
std::string s(std::string_view v) { return std::string(v); }
template <class List>
Generator one_of(const List& list) {
  // The lambda keeps a reference to the list, not a copy, so the list has to outlive the generator
  // table. The constants in word_lists.h do; a temporary list passed here would leave the
  // reference dangling.
  return [&list] { return s(r::pick(list)); };
}
// Both ends can come up: num(0, 9) gives "0" to "9". The result has no padding, so places that
// need a fixed width draw their digits with string_from instead.
std::string num(std::int64_t lo, std::int64_t hi) { return std::to_string(r::uniform_int(lo, hi)); }
// Draws n entries independently, so the same word may appear twice. The joiner goes between
// entries and not at the ends; n of 0 gives an empty text.
std::string words_from(const auto& list, std::size_t n, std::string_view joiner) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += joiner;
    out += r::pick(list);
  }
  return out;
}
// A double in [lo, hi], both ends included, printed with fixed decimals.
std::string closed_range(double lo, double hi, int decimals) {
  // The shift leaves a 53-bit integer, which a double holds exactly. Dividing by 2^53 - 1, the
  // largest such integer, lets the fraction reach 1, whereas unit_double divides by 2^53 and stays
  // below it. For -90 to 90 with 4 decimals, a draw of 0 prints "-90.0000" and the largest draw
  // prints "90.0000".
  double value = lo + static_cast<double>(r::next_u64() >> 11) / static_cast<double>((1ull << 53) - 1) * (hi - lo);
  return fmt::format("{:.{}f}", value, decimals);
}
// Shifts the current instant by whole seconds, with negative values going back in time. The
// nanoseconds stay as read, so they remain within their second.
std::string date_text_offset(std::int64_t seconds) {
  UtcInstant at = utc_now();
  at.seconds += seconds;
  return format_utc_date_text(at);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Letters, digits,
// "." and "-" pass through; "<" becomes "%3C" and a space "%20".
std::string percent_encode(std::string_view text) {
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and would not
  // print as two hex digits.
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Builds the text at the first call and returns the same string by reference afterwards. The
// generator that uses it returns by value, so each lookup hands out its own copy.
const std::string& image_data_uri() {
  static const std::string uri =
      "data:image/svg+xml;charset=UTF-8," +
      percent_encode("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\">"
                     "<rect width=\"100%\" height=\"100%\" fill=\"grey\"/>"
                     "<text x=\"320\" y=\"240\" font-size=\"20\" text-anchor=\"middle\" fill=\"white\">640x480</text>"
                     "</svg>");
  return uri;
}

// Maps each simple name to a function, not to a finished value, so every lookup runs the generator
// again. The table is built once, at first use; C++ makes that initialisation thread-safe, and the
// map is const from then on. Keys are views of string literals, which live as long as the program;
// a key viewing a local string would dangle.
const std::unordered_map<std::string_view, Generator>& generators() {
  static const std::unordered_map<std::string_view, Generator> table = [] {
    // Names are added by plain assignment, so a name written twice silently keeps the later
    // generator and counts once in the table's size.
    std::unordered_map<std::string_view, Generator> t;
    // Identifiers
    t["uuid"] = t["guid"] = t["randomUUID"] = [] { return os_uuid_v4(); };
    t["randomUlid"] = [] { return random_ulid(); };
    t["randomNanoId"] = [] { return r::string_from(kIdentifier, 21); };
    t["randomHex"] = [] { return r::string_from(kLowerHex, 16); };
    t["randomString"] = [] { return r::string_from(kBase62, 16); };
    t["randomPassword"] = [] { return r::string_from(kBase62, 15); };
    t["randomAlphaNumeric"] = [] { return r::string_from(kBase62, 1); };
    t["randomOtp"] = [] { return r::string_from(kDigits, 6); };
    // Clock
    t["timestamp"] = [] { return std::to_string(utc_now().seconds); };
    // Seconds and milliseconds come from one clock reading, so they cannot straddle a second
    // boundary. With seconds 1709647449 and nanos 123456789 the result is "1709647449123"; the
    // division drops the part below a millisecond.
    t["timestampMs"] = [] {
      UtcInstant now = utc_now();
      return std::to_string(now.seconds * 1000 + now.nanos / 1'000'000);
    };
    t["isoTimestamp"] = [] { return iso_timestamp_text(utc_now()); };
    t["isoDate"] = [] { return iso_date_text(utc_now()); };
    // The offset runs from one minute to 31536000 seconds, which is 365 days of 86400 seconds. The
    // minus sign turns it into the past; randomDateFuture uses the same range forwards.
    t["randomDatePast"] = [] { return date_text_offset(-r::uniform_int(60, 31536000)); };
    t["randomDateFuture"] = [] { return date_text_offset(r::uniform_int(60, 31536000)); };
    // Stays within the last 86400 seconds, one day, and is at least one second back.
    t["randomDateRecent"] = [] { return date_text_offset(-r::uniform_int(1, 86400)); };
    // Numbers
    t["randomInt"] = [] { return num(0, 1000); };
    // Goes through the parameterised form so that both spellings share one implementation. The
    // result is dereferenced without a check, which relies on that text being accepted there.
    t["randomFloat"] = [] { return *generate_dynamic_variable("randomFloat(0, 1000)"); };
    t["randomDigit"] = [] { return num(0, 9); };
    t["randomBoolean"] = [] { return r::uniform_int(0, 1) ? s("true") : s("false"); };
    // Whole units and cents are drawn apart, which avoids rounding. The cents are padded to two
    // digits, so 7 and 5 give "7.05"; the range is "1.00" to "999.99".
    t["randomPrice"] = [] { return fmt::format("{}.{:02d}", r::uniform_int(1, 999), r::uniform_int(0, 99)); };
    t["randomSemver"] = [] { return num(0, 9) + "." + num(0, 9) + "." + num(0, 9); };
    t["randomLatitude"] = [] { return closed_range(-90, 90, 4); };
    t["randomLongitude"] = [] { return closed_range(-180, 180, 4); };
    // 16777215 is 0xffffff, the largest 24-bit colour. Zero padding keeps six digits: 255 gives
    // "#0000ff".
    t["randomHexColor"] = [] { return fmt::format("#{:06x}", r::uniform_int(0, 16777215)); };
    // Digits are drawn one at a time, so leading zeros survive, as in "00420"; a number turned
    // into text would lose them.
    t["randomZipCode"] = [] { return r::string_from(kDigits, 5); };
    // Network and web
    t["randomIP"] = [] { return num(1, 254) + "." + num(0, 255) + "." + num(0, 255) + "." + num(1, 254); };
    t["randomIPV6"] = [] {
      std::string out;
      // Groups are printed without leading zeros, so 255 appears as "ff". Zero groups are written
      // out as "0", not shortened to "::".
      for (int i = 0; i < 8; ++i) out += fmt::format("{}{:x}", i ? ":" : "", r::uniform_int(0, 65535));
      return out;
    };
    t["randomMACAddress"] = [] {
      std::string out;
      // Each byte takes two hex digits, so 10 appears as "0a" and the text is always 17 characters
      // long.
      for (int i = 0; i < 6; ++i) out += fmt::format("{}{:02x}", i ? ":" : "", r::uniform_int(0, 255));
      return out;
    };
    t["randomUserAgent"] = one_of(w::kUserAgents);
    t["randomProtocol"] = one_of(w::kProtocols);
    t["randomUrl"] = [] { return "https://" + s(r::pick(w::kDomainWords)) + "." + s(r::pick(w::kDomainSuffixes)); };
    t["randomDomainName"] = [] { return s(r::pick(w::kDomainWords)) + "." + s(r::pick(w::kDomainSuffixes)); };
    t["randomDomainWord"] = one_of(w::kDomainWords);
    t["randomDomainSuffix"] = one_of(w::kDomainSuffixes);
    t["randomUserName"] = [] { return random_user_name(); };
    // The inner assignment runs first, and its function is then copied to the outer name, so both
    // names behave alike but draw separately at each lookup.
    t["randomEmail"] = t["randomExampleEmail"] = [] {
      std::string name = random_user_name();
      // Lowers ASCII capitals only, by the fixed distance of 32 between the cases: "A" is 65 and
      // "a" is 97. Other bytes stay as they are.
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      return name + "@" + s(r::pick(w::kExampleDomains));
    };
    t["randomHttpMethod"] = one_of(w::kHttpMethods);
    t["randomHttpStatus"] = one_of(w::kHttpStatusCodes);
    t["randomMimeType"] = one_of(w::kMimeTypes);
    t["randomLocale"] = one_of(w::kLocales);
    t["randomTimeZone"] = one_of(w::kTimeZones);
    // People
    t["randomFirstName"] = one_of(w::kFirstNames);
    t["randomLastName"] = one_of(w::kLastNames);
    t["randomFullName"] = [] { return s(r::pick(w::kFirstNames)) + " " + s(r::pick(w::kLastNames)); };
    t["randomNamePrefix"] = one_of(w::kNamePrefixes);
    t["randomNameSuffix"] = one_of(w::kNameSuffixes);
    t["randomJobTitle"] = [] {
      return s(r::pick(w::kJobDescriptors)) + " " + s(r::pick(w::kJobAreas)) + " " + s(r::pick(w::kJobTypes));
    };
    t["randomJobDescriptor"] = one_of(w::kJobDescriptors);
    t["randomJobArea"] = one_of(w::kJobAreas);
    t["randomJobType"] = one_of(w::kJobTypes);
    // The first group comes from 200 to 989, so it has three digits and does not start with 0 or
    // 1. The other groups are digit strings and keep their leading zeros, as in "415-012-0034".
    t["randomPhoneNumber"] = [] {
      return num(200, 989) + "-" + r::string_from(kDigits, 3) + "-" + r::string_from(kDigits, 4);
    };
    t["randomPhoneNumberExt"] = [] {
      return num(1, 99) + "-" + num(200, 989) + "-" + r::string_from(kDigits, 3) + "-" + r::string_from(kDigits, 4);
    };
    t["randomPhoneE164"] = [] { return "+1" + num(200, 989) + r::string_from(kDigits, 3) + r::string_from(kDigits, 4); };
    // Places
    t["randomCity"] = one_of(w::kCities);
    t["randomStreetName"] = [] { return s(r::pick(w::kLastNames)) + " " + s(r::pick(w::kStreetSuffixes)); };
    t["randomStreetAddress"] = [] {
      return num(1, 9999) + " " + s(r::pick(w::kLastNames)) + " " + s(r::pick(w::kStreetSuffixes));
    };
    // Every lookup picks its own row, so a state and an abbreviation asked for separately need not
    // belong together. The same holds for the country and currency pairs.
    t["randomState"] = [] { return s(r::pick(w::kStates).name); };
    t["randomStateAbbr"] = [] { return s(r::pick(w::kStates).abbreviation); };
    t["randomCountry"] = [] { return s(r::pick(w::kCountries).name); };
    t["randomCountryCode"] = [] { return s(r::pick(w::kCountries).code); };
    // Business
    t["randomCompanyName"] = [] { return random_company_name(); };
    t["randomCompanySuffix"] = one_of(w::kCompanySuffixes);
    t["randomCatchPhrase"] = [] {
      return s(r::pick(w::kCatchPhraseAdjectives)) + " " + s(r::pick(w::kCatchPhraseDescriptors)) + " " +
             s(r::pick(w::kCatchPhraseNouns));
    };
    t["randomCatchPhraseAdjective"] = one_of(w::kCatchPhraseAdjectives);
    t["randomCatchPhraseDescriptor"] = one_of(w::kCatchPhraseDescriptors);
    t["randomCatchPhraseNoun"] = one_of(w::kCatchPhraseNouns);
    t["randomBs"] = [] {
      return s(r::pick(w::kBuzzVerbs)) + " " + s(r::pick(w::kBuzzAdjectives)) + " " + s(r::pick(w::kBuzzNouns));
    };
    t["randomBsBuzz"] = one_of(w::kBuzzVerbs);
    t["randomBsAdjective"] = one_of(w::kBuzzAdjectives);
    t["randomBsNoun"] = one_of(w::kBuzzNouns);
    t["randomDepartment"] = one_of(w::kDepartments);
    t["randomProduct"] = one_of(w::kProducts);
    t["randomProductName"] = [] {
      return s(r::pick(w::kProductAdjectives)) + " " + s(r::pick(w::kProductMaterials)) + " " + s(r::pick(w::kProducts));
    };
    t["randomProductAdjective"] = one_of(w::kProductAdjectives);
    t["randomProductMaterial"] = one_of(w::kProductMaterials);
    // Finance
    t["randomBankAccount"] = [] { return r::string_from(kDigits, 8); };
    t["randomBankAccountName"] = one_of(w::kAccountNames);
    t["randomBankAccountIban"] = [] { return random_iban(); };
    // Four letters, a two-letter country code and two letters or digits make 8 characters. That
    // total depends on the entries of kBankCountryCodes being two letters long.
    t["randomBankAccountBic"] = [] {
      return r::string_from(kUpper, 4) + s(r::pick(w::kBankCountryCodes)) + r::string_from(kUpperAlnum, 2);
    };
    t["randomCreditCard"] = [] { return random_card_number(); };
    t["randomCreditCardMask"] = [] { return r::string_from(kDigits, 4); };
    t["randomCurrencyCode"] = [] { return s(r::pick(w::kCurrencies).code); };
    t["randomCurrencyName"] = [] { return s(r::pick(w::kCurrencies).name); };
    t["randomCurrencySymbol"] = [] { return s(r::pick(w::kCurrencies).symbol); };
    t["randomTransactionType"] = one_of(w::kTransactionTypes);
    // One prefix character and 25 to 33 more give a length of 26 to 34.
    t["randomBitcoin"] = [] {
      return s(r::pick(w::kBitcoinPrefixes)) + r::string_from(kBase58, static_cast<std::size_t>(r::uniform_int(25, 33)));
    };
    // Words
    t["randomAbbreviation"] = one_of(w::kTechAbbreviations);
    t["randomAdjective"] = one_of(w::kTechAdjectives);
    t["randomNoun"] = one_of(w::kTechNouns);
    t["randomVerb"] = one_of(w::kTechVerbs);
    t["randomIngverb"] = one_of(w::kTechIngVerbs);
    // The list is chosen first, each with odds of one in three, and then a word from it. Words in
    // shorter lists therefore come up more often: a given noun has odds of 1 in 90, a given
    // adjective 1 in 66.
    t["randomWord"] = [] {
      switch (r::uniform_int(0, 2)) {
        case 0: return s(r::pick(w::kTechNouns));
        case 1: return s(r::pick(w::kTechVerbs));
        default: return s(r::pick(w::kTechAdjectives));
      }
    };
    // Counts list entries, not words: "hard drive" is one entry, so the text may hold more words
    // than were drawn.
    t["randomWords"] = [] { return words_from(w::kTechNouns, static_cast<std::size_t>(r::uniform_int(2, 5)), " "); };
    t["randomPhrase"] = [] {
      std::string verb1 = s(r::pick(w::kTechVerbs)), abbr = s(r::pick(w::kTechAbbreviations));
      std::string noun1 = s(r::pick(w::kTechNouns)), verb2 = s(r::pick(w::kTechVerbs));
      std::string adjective = s(r::pick(w::kTechAdjectives)), noun2 = s(r::pick(w::kTechNouns));
      return "Try to " + verb1 + " the " + abbr + " " + noun1 + ", maybe it will " + verb2 + " the " + adjective +
             " " + noun2 + "!";
    };
    t["randomColor"] = one_of(w::kColors);
    t["randomMonth"] = one_of(w::kMonths);
    t["randomWeekday"] = one_of(w::kWeekdays);
    // Files and data
    t["randomFileName"] = [] {
      return s(r::pick(w::kLoremWords)) + "_" + s(r::pick(w::kLoremWords)) + "." + s(r::pick(w::kFileExtensions));
    };
    t["randomFileExt"] = one_of(w::kFileExtensions);
    t["randomFileType"] = one_of(w::kFileTypes);
    t["randomFilePath"] = [] {
      return "/" + s(r::pick(w::kDirectories)) + "/" + s(r::pick(w::kLoremWords)) + "/" + s(r::pick(w::kLoremWords)) +
             "." + s(r::pick(w::kFileExtensions));
    };
    t["randomDirectoryPath"] = [] { return "/" + s(r::pick(w::kDirectories)) + "/" + s(r::pick(w::kLoremWords)); };
    t["randomCommonFileName"] = [] {
      return s(r::pick(w::kLoremWords)) + "_" + s(r::pick(w::kLoremWords)) + "." + s(r::pick(w::kCommonFileExtensions));
    };
    t["randomCommonFileExt"] = one_of(w::kCommonFileExtensions);
    t["randomCommonFileType"] = one_of(w::kCommonFileTypes);
    t["randomDatabaseType"] = one_of(w::kDatabaseTypes);
    t["randomDatabaseColumn"] = one_of(w::kDatabaseColumns);
    t["randomDatabaseEngine"] = one_of(w::kDatabaseEngines);
    t["randomDatabaseCollation"] = one_of(w::kDatabaseCollations);
    // Doubled braces print as single ones in fmt. The names go in without JSON escaping, which
    // works while the name lists hold plain letters; an entry with a quote or backslash would
    // break the object. Age and active are unquoted, so they parse as a number and a boolean.
    t["randomJson"] = [] {
      return fmt::format(R"({{"id":"{}","name":"{} {}","age":{},"active":{}}})", os_uuid_v4(), r::pick(w::kFirstNames),
                         r::pick(w::kLastNames), r::uniform_int(18, 90), r::uniform_int(0, 1) ? "true" : "false");
    };
    // Images
    t["randomImageUrl"] = [] { return "https://picsum.photos/seed/" + r::string_from(kLowerHex, 8) + "/640/480"; };
    t["randomAvatarImage"] = [] { return "https://i.pravatar.cc/300?u=" + r::string_from(kLowerHex, 8); };
    t["randomImageDataUri"] = [] { return image_data_uri(); };
    // Static storage keeps the names valid as map keys after the builder lambda returns.
    static constexpr std::pair<std::string_view, std::string_view> kImages[] = {
        {"randomAbstractImage", "abstract"}, {"randomAnimalsImage", "animals"}, {"randomBusinessImage", "business"},
        {"randomCatsImage", "cats"},         {"randomCityImage", "city"},       {"randomFashionImage", "fashion"},
        {"randomFoodImage", "food"},         {"randomNatureImage", "nature"},   {"randomNightlifeImage", "nightlife"},
        {"randomPeopleImage", "people"},     {"randomSportsImage", "sports"},   {"randomTransportImage", "transport"}};
    for (auto [name, keyword] : kImages) {
      // The keyword is captured by value because the loop variable is gone by the time the
      // generator runs. The copied view still points at a string literal.
      t[name] = [keyword] { return random_image_url(keyword); };
    }
    // Lorem ipsum
    t["randomLoremWord"] = one_of(w::kLoremWords);
    t["randomLoremWords"] = [] { return words_from(w::kLoremWords, 3, " "); };
    t["randomLoremSlug"] = [] { return words_from(w::kLoremWords, 3, "-"); };
    t["randomLoremSentence"] = [] { return lorem_sentence(); };
    t["randomLoremSentences"] = [] { return lorem_sentences(static_cast<std::size_t>(r::uniform_int(2, 6))); };
    // Draws 1 to 5 sentences, with a line break before each one but the first, so the text has no
    // trailing newline.
    t["randomLoremLines"] = [] {
      std::string out;
      auto n = r::uniform_int(1, 5);
      for (std::int64_t i = 0; i < n; ++i) out += (i ? "\n" : "") + lorem_sentence();
      return out;
    };
    t["randomLoremParagraph"] = [] { return lorem_paragraph(); };
    t["randomLoremParagraphs"] = [] {
      return lorem_paragraph() + "\n \r" + lorem_paragraph() + "\n \r" + lorem_paragraph();
    };
    t["randomLoremText"] = [] { return r::uniform_int(0, 1) ? lorem_sentence() : lorem_paragraph(); };
    return t;
  }();
  return table;
}

}  // namespace

// The lookup is exact and takes the name with its "$" already removed: "uuid" is found, "UUID" and
// "$uuid" are not. The generator runs only after a match, so an unknown name draws no random
// numbers.
std::optional<std::string> generate_simple_dynamic_variable(std::string_view name) {
  const auto& table = generators();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second();
}

//! How many simple names exist (for the tests that check the table is complete).
std::size_t simple_dynamic_variable_count() { return generators().size(); }

}  // namespace corvanite
