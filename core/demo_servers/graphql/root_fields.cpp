#include "core/demo_servers/graphql/root_fields.h"

#include <chrono>
#include <mutex>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/processing/diff/ignore_path.h"
#include "core/demo_servers/graphql/demo_data.h"
#include "core/demo_servers/test_server/streams.h"
#include "core/util/json_text.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

using Json = nlohmann::ordered_json;

//! The to-do list shared by every caller of the demo API, for the life of the process.
//! The lock is held for one reading or one change, never across a wait.
struct DemoTodoList {
  std::mutex mutex;
  std::vector<Json> todos;
};

// The first call builds the list, and the language makes concurrent first callers wait for it. The
// empty braces initialise the mutex; the two starting entries take the ids "1" and "2", from which
// add_todo counts on.
DemoTodoList& demo_todo_list() {
  static DemoTodoList list{{},
                           {demo_todo_json("1", "Try the GraphQL client", true, "2026-11-15T09:00:00Z"),
                            demo_todo_json("2", "Subscribe to countdown", false, "2026-11-15T09:05:00Z")}};
  return list;
}

// The root locale keeps the result independent of the machine's language: under Turkish rules "in"
// would not become "IN", and a lookup by code would miss.
std::string unicode_upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

//! The named argument when it is a string.
const std::string* string_argument(const Json& arguments, std::string_view name) {
  // The pointer goes into `arguments`, so it must not be used after that object changes or dies.
  const auto it = arguments.find(name);
  return it != arguments.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

//! A string argument as it is, any other value as its compact JSON text, empty when absent.
std::string code_argument(const Json& arguments, std::string_view name) {
  const auto it = arguments.find(name);
  if (it == arguments.end()) return {};
  return it->is_string() ? it->get<std::string>() : dump_compact(*it);
}

// Compares bytes, so callers lower-case both sides first. An empty needle is found at position 0
// and so matches every text.
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string now_whole_seconds_z() {
  // The six characters of "+00:00" are cut off and replaced by "Z": "1970-01-01T00:00:00+00:00"
  // becomes "1970-01-01T00:00:00Z".
  std::string text = rfc3339_utc_seconds(unix_seconds_now()).value_or("1970-01-01T00:00:00+00:00");
  return text.substr(0, text.size() - 6) + "Z";
}

Json todos(const Json& arguments) {
  const auto done = arguments.find("done");
  // Only a real boolean filters; a null or a string in "done" lists all to-dos.
  const bool filter = done != arguments.end() && done->is_boolean();
  Json list = Json::array();
  auto& todo_list = demo_todo_list();
  std::lock_guard lock(todo_list.mutex);
  for (const auto& todo : todo_list.todos) {
    if (!filter || todo["done"] == *done) list.push_back(todo);
  }
  return list;
}

Json search(const Json& arguments) {
  const std::string* text = string_argument(arguments, "text");
  const std::string needle = unicode_lower(text ? *text : std::string());
  Json list = Json::array();
  for (const auto& country : demo_countries()) {
    if (contains(unicode_lower(country.name), needle)) list.push_back(demo_country_json(country));
  }
  auto& todo_list = demo_todo_list();
  std::lock_guard lock(todo_list.mutex);
  for (const auto& todo : todo_list.todos) {
    const auto it = todo.find("text");
    const std::string todo_text = it != todo.end() && it->is_string() ? it->get<std::string>() : std::string();
    if (contains(unicode_lower(todo_text), needle)) list.push_back(todo);
  }
  return list;
}

Json country(const Json& arguments) {
  const std::string code = unicode_upper(code_argument(arguments, "code"));
  for (const auto& entry : demo_countries()) {
    if (entry.code == code) return demo_country_json(entry);
  }
  return nullptr;
}

//! The filter's key, lower-cased, when it is a string.
std::optional<std::string> filter_key(const Json& filter, std::string_view key) {
  const std::string* value = string_argument(filter, key);
  if (!value) return std::nullopt;
  return unicode_lower(*value);
}

// Matches a whole entry of a comma-separated list: in "usd,usn" the search for "usn" compares
// "usd", moves to position 4 and matches, while "us" matches nothing. At the last entry `comma` is
// npos, and substr cuts the oversized length to the end of the text.
bool has_currency(std::string_view currencies, std::string_view wanted) {
  std::size_t start = 0;
  for (;;) {
    const auto comma = currencies.find(',', start);
    if (currencies.substr(start, comma - start) == wanted) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

Json countries(const Json& arguments) {
  const auto filter_it = arguments.find("filter");
  const Json filter = filter_it != arguments.end() && filter_it->is_object() ? *filter_it : Json::object();
  const auto continent = filter_key(filter, "continent");
  const auto currency = filter_key(filter, "currency");
  const auto name_contains = filter_key(filter, "nameContains");
  Json list = Json::array();
  for (const auto& country : demo_countries()) {
    // The conditions that were given must all hold. filter_key has lower-cased the wanted values,
    // so the table's side is lowered here too.
    if (continent && unicode_lower(country.continent) != *continent) continue;
    if (currency && !has_currency(unicode_lower(country.currency), *currency)) continue;
    if (name_contains && !contains(unicode_lower(country.name), *name_contains)) continue;
    list.push_back(demo_country_json(country));
  }
  return list;
}

Json continent(const Json& arguments) {
  const std::string* code = string_argument(arguments, "code");
  const std::string upper = unicode_upper(code ? *code : std::string());
  for (const auto& entry : demo_continents()) {
    if (entry.code == upper) return demo_continent_json(entry.code, true);
  }
  return nullptr;
}

Json continents() {
  Json list = Json::array();
  for (const auto& entry : demo_continents()) list.push_back(demo_continent_json(entry.code, true));
  return list;
}

Json toggle_todo(const Json& arguments) {
  const std::string id = code_argument(arguments, "id");
  auto& todo_list = demo_todo_list();
  std::lock_guard lock(todo_list.mutex);
  for (auto& todo : todo_list.todos) {
    const auto it = todo.find("id");
    if (it == todo.end() || !it->is_string() || it->get<std::string>() != id) continue;
    const auto done = todo.find("done");
    // A missing or non-boolean "done" counts as not done, so toggling sets it to true.
    todo["done"] = done != todo.end() && done->is_boolean() ? !done->get<bool>() : true;
    // The copy is made before the guard releases the lock, so the answer shows exactly this
    // change.
    return todo;
  }
  return nullptr;
}

std::expected<Json, std::string> add_todo(const Json& arguments) {
  const auto input_it = arguments.find("input");
  const Json input = input_it != arguments.end() && input_it->is_object() ? *input_it : Json::object();
  const std::string* raw = string_argument(input, "text");
  // A missing text, a non-string and one of only whitespace all end up empty here and are refused
  // before the list is touched.
  const std::string text(trim_unicode_whitespace(raw ? *raw : std::string_view{}));
  if (text.empty()) return std::unexpected(std::string("Todo text cannot be empty"));
  const auto done = input.find("done");
  const bool is_done = done != input.end() && done->is_boolean() && done->get<bool>();
  auto& todo_list = demo_todo_list();
  std::lock_guard lock(todo_list.mutex);
  // The id is the size plus one, so the first addition to the two starting entries gets "3".
  // Counting and appending share one lock, or two callers could give out the same id. This relies
  // on entries never being removed.
  Json todo = demo_todo_json(std::to_string(todo_list.todos.size() + 1), text, is_done, now_whole_seconds_z());
  todo_list.todos.push_back(todo);
  return todo;
}

}  // namespace

std::expected<Json, std::string> demo_resolve_root_field(std::string_view root_type, std::string_view field,
                                                         const Json& arguments) {
  if (root_type == "Query") {
    if (field == "hello") {
      const std::string* name = string_argument(arguments, "name");
      return Json("Hello, " + (name ? *name : std::string("World")) + "!");
    }
    if (field == "todos") return todos(arguments);
    if (field == "search") return search(arguments);
    if (field == "country") return country(arguments);
    if (field == "countries") return countries(arguments);
    if (field == "continent") return continent(arguments);
    if (field == "serverTime") return Json(now_rfc3339_millis_z());
    if (field == "continents") return continents();
  } else if (root_type == "Mutation") {
    if (field == "toggleTodo") return toggle_todo(arguments);
    if (field == "addTodo") return add_todo(arguments);
  }
  return std::unexpected("No resolver for " + std::string(root_type) + "." + std::string(field));
}

}  // namespace corvanite
