/*
 * Holds the demo tables as compile-time constants and builds JSON objects from them on request.
 * Countries refer to continents and languages by code, and the builders resolve those codes with a
 * linear search. Country and continent builders call each other, with a flag that ends the
 * nesting. Since ordered_json keeps insertion order, the order of the assignments is the order of
 * the members in the output.
 */
#include "core/demo_servers/graphql/demo_data.h"

#include <algorithm>

namespace corvanite {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<DemoContinent, 6> kContinents{{
    {"AF", "Africa"},
    {"AS", "Asia"},
    {"EU", "Europe"},
    {"NA", "North America"},
    {"OC", "Oceania"},
    {"SA", "South America"},
}};

constexpr std::array<DemoLanguage, 11> kLanguages{{
    {"ne", "Nepali", "नेपाली"},
    {"hi", "Hindi", "हिन्दी"},
    {"en", "English", "English"},
    {"ja", "Japanese", "日本語"},
    {"zh", "Chinese", "中文"},
    {"de", "German", "Deutsch"},
    {"fr", "French", "Français"},
    {"es", "Spanish", "Español"},
    {"pt", "Portuguese", "Português"},
    {"sw", "Swahili", "Kiswahili"},
    {"ar", "Arabic", "العربية"},
}};

// Each continent and language code used here has a row in the tables above; a new country needs
// those rows too. Row order shows in the output: the countries of AF come as KE, then EG.
constexpr std::array<DemoCountry, 14> kCountries{{
    {"NP", "Nepal", "नेपाल", "Kathmandu", "NPR", "977", "AS", {"ne", ""}},
    {"IN", "India", "भारत", "New Delhi", "INR", "91", "AS", {"hi", "en"}},
    {"JP", "Japan", "日本", "Tokyo", "JPY", "81", "AS", {"ja", ""}},
    {"CN", "China", "中国", "Beijing", "CNY", "86", "AS", {"zh", ""}},
    {"DE", "Germany", "Deutschland", "Berlin", "EUR", "49", "EU", {"de", ""}},
    {"FR", "France", "France", "Paris", "EUR", "33", "EU", {"fr", ""}},
    {"GB", "United Kingdom", "United Kingdom", "London", "GBP", "44", "EU", {"en", ""}},
    {"US", "United States", "United States", "Washington D.C.", "USD,USN,USS", "1", "NA", {"en", ""}},
    {"CA", "Canada", "Canada", "Ottawa", "CAD", "1", "NA", {"en", "fr"}},
    {"MX", "Mexico", "México", "Mexico City", "MXN", "52", "NA", {"es", ""}},
    {"BR", "Brazil", "Brasil", "Brasília", "BRL", "55", "SA", {"pt", ""}},
    {"AU", "Australia", "Australia", "Canberra", "AUD", "61", "OC", {"en", ""}},
    {"KE", "Kenya", "Kenya", "Nairobi", "KES", "254", "AF", {"en", "sw"}},
    // Egypt's native name ends in U+200E LEFT-TO-RIGHT MARK.
    {"EG", "Egypt", "مصر\u200E", "Cairo", "EGP", "20", "AF", {"ar", ""}},
}};

// The code must be one from kLanguages, because the row found is read directly.
Json language_json(std::string_view code) {
  const auto it = std::find_if(kLanguages.begin(), kLanguages.end(), [&](const auto& l) { return l.code == code; });
  Json language = Json::object();
  language["__typename"] = "Language";
  language["code"] = std::string(code);
  language["name"] = std::string(it->name);
  language["native"] = std::string(it->native);
  return language;
}

}  // namespace

// The spans point into constants with static storage, so callers may keep them.
std::span<const DemoContinent> demo_continents() { return kContinents; }
std::span<const DemoCountry> demo_countries() { return kCountries; }

// Expects capital letters A to Z, the range in which the last byte stays within A6..BF. For "NP",
// N has offset 13 and P has 15, so the result is F0 9F 87 B3 followed by F0 9F 87 B5.
std::string demo_flag_emoji(std::string_view code) {
  std::string flag;
  for (const char letter : code) {
    // U+1F1E6 (A) to U+1F1FF (Z), written as four UTF-8 bytes: F0 9F 87 A6..BF.
    const unsigned offset = static_cast<unsigned>(letter - 'A');
    flag += "\xF0\x9F\x87";
    flag += static_cast<char>(0xA6 + offset);
  }
  return flag;
}

Json demo_country_json(const DemoCountry& country) {
  Json json = Json::object();
  json["__typename"] = "Country";
  json["code"] = std::string(country.code);
  json["name"] = std::string(country.name);
  json["native"] = std::string(country.native);
  json["capital"] = std::string(country.capital);
  json["currency"] = std::string(country.currency);
  json["emoji"] = demo_flag_emoji(country.code);
  json["phone"] = std::string(country.phone);
  json["title"] = std::string(country.name);
  // Passing false is what stops the recursion: with true, the continent would list its countries,
  // each of which would build its continent again without end.
  json["continent"] = demo_continent_json(country.continent, false);
  Json languages = Json::array();
  for (const auto code : country.languages) {
    // The array always has two slots, so a country with one language leaves the second empty; it
    // is skipped here and never reaches the lookup.
    if (!code.empty()) languages.push_back(language_json(code));
  }
  json["languages"] = std::move(languages);
  return json;
}

Json demo_continent_json(std::string_view code, bool with_countries) {
  const auto it = std::find_if(kContinents.begin(), kContinents.end(), [&](const auto& c) { return c.code == code; });
  Json json = Json::object();
  json["__typename"] = "Continent";
  json["code"] = std::string(code);
  // An unknown code such as "XX" is no error: it yields the name "XX" and, if countries are asked
  // for, an empty list.
  json["name"] = std::string(it == kContinents.end() ? code : it->name);
  if (with_countries) {
    Json countries = Json::array();
    for (const auto& country : kCountries) {
      if (country.continent == code) countries.push_back(demo_country_json(country));
    }
    json["countries"] = std::move(countries);
  }
  return json;
}

Json demo_todo_json(std::string_view id, std::string_view text, bool done, std::string_view created_at) {
  Json json = Json::object();
  json["__typename"] = "Todo";
  json["id"] = std::string(id);
  json["text"] = std::string(text);
  json["done"] = done;
  json["createdAt"] = std::string(created_at);
  return json;
}

}  // namespace corvanite
