#pragma once
// The fixed data behind the demo GraphQL API: six continents, 14 countries with their
// languages and the two to-dos the list starts with, and the JSON forms in which the
// root fields hand them out (`__typename` first, members in a fixed order).

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

struct DemoContinent {
  std::string_view code;
  std::string_view name;
};

struct DemoLanguage {
  std::string_view code;
  std::string_view name;
  std::string_view native;
};

struct DemoCountry {
  std::string_view code;
  std::string_view name;
  std::string_view native;
  std::string_view capital;
  std::string_view currency;  //!< one text, several codes separated by commas ("USD,USN,USS")
  std::string_view phone;     //!< the calling code without "+"
  std::string_view continent;
  std::array<std::string_view, 2> languages;  //!< language codes in order; unused entries empty
};

//! AF, AS, EU, NA, OC, SA: the order of the `continents` list.
std::span<const DemoContinent> demo_continents();
//! Table order, the order of every list of countries the API returns.
std::span<const DemoCountry> demo_countries();

//! The flag: the two letters of the code as regional indicator symbols.
std::string demo_flag_emoji(std::string_view code);

//! {"__typename":"Country", code, name, native, capital, currency, emoji, phone, title,
//! continent (without countries), languages}.
nlohmann::ordered_json demo_country_json(const DemoCountry& country);

//! {"__typename":"Continent", code, name[, countries]}; a code the table lacks is its own name.
nlohmann::ordered_json demo_continent_json(std::string_view code, bool with_countries);

//! The to-do form: {"__typename":"Todo", id, text, done, createdAt}.
nlohmann::ordered_json demo_todo_json(std::string_view id, std::string_view text, bool done,
                                      std::string_view created_at);

}  // namespace corvanite
