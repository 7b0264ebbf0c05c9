// The YAML read state and value rules: alias following with its counter, the depth
// budget, node shapes where records and lists are expected, and the value readers.

#include <fmt/core.h>

#include "core/reader/format_readers.h"
#include "core/reader/yaml_scalars.h"

namespace corvanite::reader {
namespace {

// State of the innermost YamlReadScope on this thread, null outside one. The rules below find
// their counters here, not through a parameter, so a read must stay on the thread that opened its
// scope.
thread_local YamlReadState* current_state = nullptr;

YamlReadState& state() {
  if (current_state) return *current_state;
  // A read outside a document entry: the depth budget still holds; aliases are bounded
  // by the loader's own limit on what a document may hold.
  thread_local YamlReadState fallback{128, 0, UINT64_MAX, nullptr};
  return fallback;
}

bool is_scalar(const Value& v) { return v.style != ScalarStyle::None; }
bool is_plain(const Value& v) { return v.style == ScalarStyle::Plain; }
bool is_empty_plain(const Value& v) { return is_plain(v) && v.text.empty(); }

std::unexpected<ReadFailure> fail_type(const Value& v, std::string_view expected) {
  return fail(v, msg::invalid_type(v, expected));
}

//! A literal block scalar that carries a core tag is read as the plain scalar would be;
//! the block's final line break is not part of the number.
std::string_view number_text(const Value& v) {
  // A block holding 5 and its line break becomes 5. Only one break is removed.
  std::string_view text = v.text;
  if (v.style == ScalarStyle::Literal && text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// A plain scalar passes whatever its tag; a quoted one never does, even with the core tag.
bool readable_as(const Value& v, std::string_view core_tag) {
  return is_plain(v) || (v.style == ScalarStyle::Literal && v.tag == core_tag);
}

}  // namespace

// Holds a pointer to the caller's state, which must outlive the scope. Scopes may nest but must
// end in reverse order, since each puts back the pointer it found.
YamlReadScope::YamlReadScope(YamlReadState& state) : previous_(current_state) { current_state = &state; }
YamlReadScope::~YamlReadScope() { current_state = previous_; }

// Each hop is charged to the read state, so an alias read twice counts twice. With a limit of 3
// the third hop passes and the fourth fails. An alias without a target is returned as it is.
Read<const Value*> yaml_follow(const Value& v) {
  const Value* node = &v;
  while (node->alias && node->target) {
    YamlReadState& s = state();
    if (++s.aliases_followed > s.alias_limit) {
      return std::unexpected(ReadFailure{std::string(msg::kRepetitionLimit), {}, {}, FailurePlace::MessageOnly});
    }
    node = node->target;
  }
  return node;
}

// Takes one level of the depth budget. A failure takes nothing; each success must be matched by
// the end of one YamlNesting under the same read state, or the budget drifts.
Read<void> yaml_enter(const Value& v) {
  YamlReadState& s = state();
  if (s.depth_left == 0) {
    return std::unexpected(ReadFailure{std::string(msg::kRecursionLimit), v.pos, {}, FailurePlace::PositionOnly});
  }
  --s.depth_left;
  return {};
}

YamlNesting::~YamlNesting() { ++state().depth_left; }

// Compares addresses: a copy of the root does not count, and an alias to it must be followed
// first.
bool yaml_is_document_root(const Value& v) { return &v == state().root; }

// Gives the loader's own error for a node still open when loading stopped; nodes closed before
// that point pass.
Read<void> yaml_complete(const Value& v) {
  if (v.truncated && state().load_error) return std::unexpected(*state().load_error);
  return {};
}

Read<YamlKey> yaml_key(const Member& member) {
  // An ordinary key has no node. One that has is followed, so an alias to a scalar works as a key,
  // and the flag tells the caller that an alias was used.
  if (!member.key_node) return YamlKey{member.key, false};
  const Value& key = *CORV_TRY(yaml_follow(*member.key_node));
  if (!is_scalar(key)) return fail_type(key, msg::kFieldIdentifier);
  return YamlKey{key.text, member.key_node->alias};
}

// True means there are members to read; false is an empty plain scalar, read as a record without
// any. A written `null` or `~` is not empty and fails.
Read<bool> yaml_record_shape(const Value& v, std::string_view record_name) {
  if (v.kind == ValueKind::Object) return true;
  if (is_empty_plain(v)) return false;
  return fail_type(v, msg::struct_named(record_name));
}

Read<bool> yaml_list_shape(const Value& v) {
  if (v.kind == ValueKind::Array) return true;
  if (is_empty_plain(v)) return false;
  return fail_type(v, msg::kSequence);
}

Read<bool> yaml_is_absent(const Value& v) {
  if (!is_plain(v)) return false;
  if (v.tag.empty()) return yaml::is_null_text(v.text);
  // Plain `!!str null` is a text and so present, while `!!null 5` contradicts its own tag and
  // fails below.
  if (v.tag != yaml::kNullTag) return false;
  if (yaml::is_null_text(v.text)) return true;
  return fail(v, msg::invalid_value("string " + debug_quote(v.text), msg::kNull));
}

// Paths grow from the inside out as a failure passes each enclosing level: key port, index 2, key
// hosts give `port`, `[2].port`, `hosts[2].port`.
void prefix_path_key(ReadFailure& failure, std::string_view key) {
  if (failure.path.empty()) {
    failure.path = std::string(key);
  } else if (failure.path.front() == '[') {
    failure.path.insert(0, key);
  } else {
    failure.path = fmt::format("{}.{}", key, failure.path);
  }
}

void prefix_path_index(ReadFailure& failure, std::size_t index) {
  failure.path = fmt::format("[{}]{}", index, failure.path.empty() || failure.path.front() == '['
                                                  ? failure.path
                                                  : "." + failure.path);
}

// Takes a scalar of whatever style or tag: plain 5 and null come back as the texts `5` and `null`.
Read<std::string> read_yaml_text(const Value& at) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (!is_scalar(v)) return fail_type(v, msg::kString);
  return v.text;
}

Read<bool> read_yaml_bool(const Value& at) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (readable_as(v, yaml::kBoolTag)) {
    if (auto b = yaml::bool_of_text(number_text(v))) return *b;
  }
  return fail_type(v, msg::kBoolean);
}

Read<std::uint64_t> read_yaml_unsigned(const Value& at, std::uint64_t max, std::string_view type_name) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (readable_as(v, yaml::kIntTag)) {
    std::string_view text = number_text(v);
    yaml::UnsignedText n = yaml::unsigned_of_text(text);
    // Tested before the limit because an overflowed number carries the value 0, which would pass
    // it. The message quotes the digits as written, less a plus sign; the limit message below
    // prints decimal, so 0x100 against 255 reads `256`.
    if (n.number && n.overflow) {
      std::string digits(text.starts_with('+') ? text.substr(1) : text);
      return fail(v, msg::invalid_value(fmt::format("integer `{}`", digits), type_name));
    }
    if (n.number && n.value > max) {
      return fail(v, msg::invalid_value(fmt::format("integer `{}`", n.value), type_name));
    }
    if (n.number) return n.value;
  }
  return fail_type(v, type_name);
}

Read<std::int64_t> read_yaml_signed(const Value& at, std::int64_t min, std::int64_t max, std::string_view type_name) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (readable_as(v, yaml::kIntTag)) {
    yaml::IntegerText n = yaml::integer_of_text(number_text(v));
    if (n.number && !n.negative) {
      // The cast needs `max` to be zero or more; a negative one would turn into a huge limit.
      if (n.magnitude > static_cast<std::uint64_t>(max)) {
        return fail(v, msg::invalid_value(fmt::format("integer `{}`", n.magnitude), type_name));
      }
      return static_cast<std::int64_t>(n.magnitude);
    }
    if (n.number) {
      // -(2^63) is the one magnitude that does not fit a positive int64.
      std::int64_t value = n.magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                               ? INT64_MIN
                               : -static_cast<std::int64_t>(n.magnitude);
      if (value < min) return fail(v, msg::invalid_value(fmt::format("integer `{}`", value), type_name));
      return value;
    }
  }
  return fail_type(v, type_name);
}

Read<double> read_yaml_float(const Value& at) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (readable_as(v, yaml::kFloatTag) || readable_as(v, yaml::kIntTag)) {
    std::string_view text = number_text(v);
    // float_of_text takes no base prefix, so 0x10 fails here and becomes 16.0 through the integer
    // form.
    if (auto x = yaml::float_of_text(text)) return *x;
    if (auto n = yaml::integer_of_text(text); n.number) {
      return n.negative ? -static_cast<double>(n.magnitude) : static_cast<double>(n.magnitude);
    }
  }
  return fail_type(v, "f64");
}

Read<std::size_t> read_yaml_variant(const EnumSpec& spec, const Value& at) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  if (yaml::is_local_tag(v.tag)) {
    auto i = variant_position(spec, std::string_view(v.tag).substr(1));
    if (!i) return fail(v, std::move(i.error().message));
    // The tag names the variant; the node itself must hold nothing.
    if (!is_scalar(v)) return fail_type(v, msg::kUnit);
    // `!Name` and `!Name null` pass; `!Name ""` fails because a quoted empty text is not plain.
    if (!is_plain(v) || !yaml::is_null_text(v.text)) {
      return fail(v, msg::invalid_value("string " + debug_quote(v.text), msg::kNull));
    }
    return *i;
  }
  if (!is_scalar(v)) return fail_type(v, msg::kYamlTag);
  // Without a local tag the scalar's own text, plain or quoted, is the variant name.
  auto i = variant_position(spec, v.text);
  if (!i) return fail(v, std::move(i.error().message));
  return *i;
}

}  // namespace corvanite::reader
