#pragma once
// The parsed value tree that every record reader works on. It is independent of the
// text format: the JSON, YAML and TOML front ends all fill it. Numbers keep their kind
// (unsigned, signed, floating point) and objects keep their members in document order,
// repeated keys included.
//
// A YAML scalar is held as a String whose `style` says how it was written: its meaning
// (text, number, boolean, null) depends on what the reader expects there. A YAML alias
// is a node of its own that points at the anchored node; readers follow it, so a shared
// node is never copied. A TOML date-time is an Object without members marked `datetime`.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite::reader {

enum class ValueKind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

//! Where a value starts in its source text; line and column count from 1, 0 means unknown.
struct SourcePos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

//! How a YAML scalar was written; None for every value of the other formats.
enum class ScalarStyle : std::uint8_t { None, Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Member;

struct Value {
  ValueKind kind = ValueKind::Null;
  bool boolean = false;
  std::uint64_t uint = 0;  //!< non-negative integers
  std::int64_t sint = 0;   //!< negative integers only
  double number = 0;       //!< numbers with a fraction or exponent, or beyond 64 bits
  std::string text;        //!< String: the text; Float: its source text when known
  std::vector<Value> items;     //!< Array
  std::vector<Member> members;  //!< Object, document order, repeated keys kept
  SourcePos pos;
  ScalarStyle style = ScalarStyle::None;  //!< YAML scalars
  bool alias = false;           //!< YAML alias: `target` is the anchored node
  bool truncated = false;       //!< YAML: the loading stopped inside this node (its end is missing)
  bool datetime = false;        //!< TOML date, time or date-time (`text` holds it as written out)
  bool inline_table = false;    //!< TOML table written inline, `{ ... }`
  std::uint32_t anchor = 0;     //!< YAML, while loading: anchor number of an anchored node or alias
  std::string tag;              //!< YAML: the node's resolved tag ("!name", "tag:yaml.org,2002:int")
  const Value* target = nullptr;  //!< YAML alias: the anchored node, owned by the same document

  static Value null();  // defined below Member, which its destructor needs complete
  static Value of_bool(bool b);
  static Value of_uint(std::uint64_t n);
  static Value of_int(std::int64_t n);  //!< a non-negative n is held as UInt
  static Value of_float(double x, std::string source = {});
  static Value of_string(std::string s);
  // Overloads rather than `= {}` defaults: a default argument is compiled with the class,
  // where Member is still incomplete, and clang rejects the vector it would destroy.
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<Member> members);

  bool is_null() const { return kind == ValueKind::Null; }
  bool is_object() const { return kind == ValueKind::Object; }
  bool is_array() const { return kind == ValueKind::Array; }
  bool is_string() const { return kind == ValueKind::String; }

  //! The last member of that key, or nullptr.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Value value;
  SourcePos key_pos{};  //!< YAML and TOML: where the key starts
  //! YAML: a key that is not a plain text (an alias, a sequence or a mapping); `key` is then empty.
  std::shared_ptr<const Value> key_node{};
};

inline Value Value::null() { return {}; }

//! How a command argument holds an object: each key once, the last value winning and
//! standing where the key first appeared. Applied to the whole tree, or to this level.
void merge_repeated_keys(Value& value, bool recursive = true);

//! The value as the reader messages describe it: "null", "boolean `true`", "integer `5`",
//! "floating point `1.5`", "string \"a\"", "sequence", "map". A YAML scalar is described
//! by what its plain form means ("unit value" for a null), a quoted one as a string.
std::string kind_text(const Value& value);

//! The shortest text that reads back as the same double, always showing that it is a
//! floating-point number: 5.0, 1.5, 1e300, 1e-7, -0.0.
std::string shortest_float_text(double x);

//! Deepest nesting of arrays and objects that any front end builds. Deeper input is an
//! error, never a stack overflow (readers and destructors recurse over the tree).
inline constexpr std::size_t kMaxValueDepth = 128;

}  // namespace corvanite::reader
