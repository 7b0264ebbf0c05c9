#pragma once
// Values of template expressions and how they print. The printing follows the
// Python-style display users know from Jinja templates: True/False, None, floats in
// their shortest round-trip form with ".0" kept, lists as [1, 'a'], maps as {'k': 1}.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanite::expr {

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;  //!< insertion order kept, keys compared by ==

struct Value {
  enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Tuple, Map };

  Kind kind = Kind::Undefined;
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0.0;
  std::string text;
  std::shared_ptr<const List> items;    //!< List and Tuple
  std::shared_ptr<const Map> entries;   //!< Map

  static Value undefined() { return {}; }
  static Value none() { return make(Kind::None); }
  static Value of_bool(bool b) { Value v = make(Kind::Bool); v.boolean = b; return v; }
  static Value of_int(std::int64_t i) { Value v = make(Kind::Int); v.integer = i; return v; }
  static Value of_float(double f) { Value v = make(Kind::Float); v.floating = f; return v; }
  static Value of_string(std::string s) { Value v = make(Kind::String); v.text = std::move(s); return v; }
  static Value of_list(List l, Kind kind = Kind::List) {
    Value v = make(kind);
    v.items = std::make_shared<const List>(std::move(l));
    return v;
  }
  static Value of_map(Map m) {
    Value v = make(Kind::Map);
    v.entries = std::make_shared<const Map>(std::move(m));
    return v;
  }

  bool is_number() const { return kind == Kind::Int || kind == Kind::Float || kind == Kind::Bool; }
  bool is_sequence() const { return kind == Kind::List || kind == Kind::Tuple; }
  //! Int or Bool (a boolean counts as 0 or 1 in arithmetic).
  bool is_integral() const { return kind == Kind::Int || kind == Kind::Bool; }
  std::int64_t as_int() const { return kind == Kind::Bool ? (boolean ? 1 : 0) : integer; }
  double as_double() const { return kind == Kind::Float ? floating : static_cast<double>(as_int()); }

 private:
  static Value make(Kind kind) { Value v; v.kind = kind; return v; }
};

bool truthy(const Value& value);
//! Equality across kinds: numbers compare by value (True == 1), everything else by kind and content.
bool values_equal(const Value& a, const Value& b);
//! A map entry by key, or nullptr.
const Value* find_entry(const Map& map, const Value& key);

//! The display text of a value (what a template inserts): strings unchanged, others as printed.
std::string display_text(const Value& value);
//! The printed form inside containers: strings quoted.
std::string repr_text(const Value& value);
//! The shortest round-trip form of a double as Python prints it: 1.0, 0.1, 1e+16, 1.5e-05, nan, inf.
std::string float_repr(double value);
//! Number of code points of UTF-8 text (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);

//! JSON to an expression value: objects to maps (member order kept), arrays to lists, null to none.
Value from_json(const nlohmann::ordered_json& json);
//! The `tojson` filter's text: keys sorted, ", " and ": " separators, non-ASCII and <>&' escaped.
//! Fails (nullopt) for values JSON cannot hold (undefined, non-string keys).
std::optional<std::string> to_json_text(const Value& value);

}  // namespace corvanite::expr
