/*
 * Turns YAML text into plain values in steps that rely on the ones before: load the tree, refuse
 * load errors, a missing root and further documents, measure the expanded tree, then copy it and
 * merge repeated keys. Measuring walks the same aliases and children as the copy without building
 * anything, and its limits are what bound the recursive copy. Scalars get their type only during
 * the copy. One entry point reports the stage that failed; the other drops it and returns the bare
 * error.
 */
#include "core/reader/yaml_plain_value.h"

#include <unordered_map>

#include <fmt/core.h>

#include "core/reader/messages.h"
#include "core/reader/yaml_loader.h"
#include "core/reader/yaml_scalars.h"

namespace corvanite::reader {
namespace {

CoreError failure_at(std::string_view reason, SourcePos pos) {
  if (pos.line == 0) return CoreError{CoreErrorKind::SerializationError, std::string(reason)};
  return CoreError{CoreErrorKind::SerializationError,
                   fmt::format("{} at line {} column {}", reason, pos.line, pos.column)};
}

const Value& resolved(const Value& node) { return node.alias && node.target ? *node.target : node; }

//! Size and height of the expanded tree below each node, each anchored node measured once:
//! a chain of aliases costs its length, not the size it stands for.
class Measure {
 public:
  struct Size {
    std::uint64_t nodes = 0;
    std::size_t height = 0;  //!< levels of nested sequences and mappings, the node's own included
  };

  //! `depth`: the sequences and mappings around the node.
  Result<Size> of(const Value& given, std::size_t depth) {
    if (given.alias && !given.target) {
      // Not YAML at all: an alias must name an anchor that came before it.
      unknown_anchor_ = true;
      return std::unexpected(failure_at("unknown anchor", given.pos));
    }
    const Value& node = resolved(given);
    const bool container = node.is_array() || node.is_object();
    // `depth` counts the containers around this one, so a limit of N lets depths 0 to N-1 pass.
    // Scalars are exempt and may sit inside the deepest permitted container.
    if (container && depth >= kMaxValueDepth) return std::unexpected(failure_at(msg::kRecursionLimit, node.pos));
    const bool shared = &node != &given;  // reached through an alias: measured once
    if (auto it = shared ? memo_.find(&node) : memo_.end(); it != memo_.end()) {
      // The stored size was measured at another depth, so the limit is checked again. The deepest
      // container lies at depth + height - 1: height 3 met at depth 4 reaches depth 6, which needs
      // a limit of at least 7.
      if (depth + it->second.height > kMaxValueDepth) {
        return std::unexpected(failure_at(msg::kRecursionLimit, node.pos));
      }
      return it->second;
    }
    Size size{1, container ? 1u : 0u};
    auto add = [&](const Value& child) -> Status {
      const Size inner = CORV_TRY(of(child, depth + 1));
      size.nodes += inner.nodes;
      size.height = std::max(size.height, inner.height + 1);
      // Checked after each child: sum and child are each within the limit before the addition, so
      // the count stays within twice the limit and cannot wrap, however aliases multiply.
      if (size.nodes > kMaxYamlExpandedNodes) {
        return std::unexpected(failure_at(
            fmt::format("more than {} nodes once its aliases are expanded", kMaxYamlExpandedNodes), node.pos));
      }
      return {};
    };
    for (const auto& item : node.items) CORV_TRY(add(item));
    for (const auto& member : node.members) {
      if (member.key_node) return std::unexpected(failure_at("mapping key is not a text", member.key_pos));
      CORV_TRY(add(member.value));
    }
    // Stored only once the children have succeeded. A node that reached itself through an alias
    // would find no entry and descend until the depth check stops it.
    if (shared) memo_.emplace(&node, size);
    return size;
  }

  //! The last failure of `of` was an alias without its anchor.
  bool unknown_anchor() const { return unknown_anchor_; }

 private:
  std::unordered_map<const Value*, Size> memo_;
  bool unknown_anchor_ = false;
};

// True for 007, -012 and 00; false for 0, 0.5 and 0x1F.
bool leading_zero_integer(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return text.size() > 1 && text.front() == '0' && text.find_first_not_of("0123456789") == std::string_view::npos;
}

Value number_value(const yaml::IntegerText& n, std::string_view text) {
  if (!n.negative) return Value::of_uint(n.magnitude);
  // 2^63 does not fit a positive int64, so it cannot be cast and then negated; that magnitude maps
  // straight to INT64_MIN.
  if (n.magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
    return Value::of_int(
        n.magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(n.magnitude));
  }
  return Value::of_float(-static_cast<double>(n.magnitude), std::string(text));
}

//! A scalar by its tag, else by its plain form.
Value scalar_value(const Value& scalar) {
  const std::string_view text = scalar.text;
  const std::string_view tag = scalar.tag;
  // A `!!str` or local tag makes this false, and the scalar falls through to the text at the end.
  const bool plain = scalar.style == ScalarStyle::Plain && tag.empty();
  if (tag == yaml::kNullTag || (plain && yaml::is_null_text(text))) return Value::null();
  if (tag == yaml::kBoolTag || plain) {
    if (auto b = yaml::bool_of_text(text)) return Value::of_bool(*b);
  }
  if (tag == yaml::kIntTag || tag == yaml::kFloatTag || plain) {
    // Integers go first because float_of_text accepts 5 as well. 18446744073709551616 (2^64) is
    // past integer_of_text's range and becomes a float that keeps its text; 007 is refused by both
    // branches and stays a text.
    if (auto n = yaml::integer_of_text(text); n.number && !leading_zero_integer(text)) {
      if (tag == yaml::kFloatTag) {
        return Value::of_float(n.negative ? -static_cast<double>(n.magnitude) : static_cast<double>(n.magnitude),
                               std::string(text));
      }
      return number_value(n, text);
    }
    if (!leading_zero_integer(text)) {
      if (auto x = yaml::float_of_text(text)) return Value::of_float(*x, std::string(text));
    }
  }
  return Value::of_string(std::string(text));
}

//! The expanded copy; Measure has bounded its depth and size.
Value plain_copy(const Value& given) {
  const Value& node = resolved(given);
  Value out;
  // An expanded alias takes the position of the anchored node, not its own.
  out.pos = node.pos;
  switch (node.kind) {
    case ValueKind::Array:
      out.kind = ValueKind::Array;
      out.items.reserve(node.items.size());
      for (const auto& item : node.items) out.items.push_back(plain_copy(item));
      return out;
    case ValueKind::Object:
      out.kind = ValueKind::Object;
      out.members.reserve(node.members.size());
      for (const auto& member : node.members) {
        out.members.push_back(Member{member.key, plain_copy(member.value), member.key_pos, {}});
      }
      return out;
    default: {
      Value scalar = scalar_value(node);
      scalar.pos = node.pos;
      return scalar;
    }
  }
}

}  // namespace

std::expected<Value, YamlPlainFailure> yaml_plain_value_with_stage(std::string_view text) {
  auto not_yaml = [](CoreError error) {
    return std::unexpected(YamlPlainFailure{YamlPlainStage::Parse, std::move(error)});
  };
  YamlDocument doc = load_yaml(text);
  // Tested before the root because a failed load may leave a partial tree behind.
  if (doc.load_error()) {
    const ReadFailure& failure = *doc.load_error();
    // The loader's own messages carry their place already.
    return not_yaml(CoreError{CoreErrorKind::SerializationError, failure.message.find(" at line ") == std::string::npos
                                                                     ? failure_at(failure.message, failure.pos).message
                                                                     : failure.message});
  }
  if (!doc.root()) return not_yaml(CoreError{CoreErrorKind::SerializationError, "no YAML document"});
  if (doc.more_documents()) {
    return not_yaml(CoreError{CoreErrorKind::SerializationError, std::string(msg::kMoreThanOneDocument)});
  }
  Measure measure;
  if (auto measured = measure.of(*doc.root(), 0); !measured) {
    // The walk can fail for either stage: an alias without a target means the text is no YAML
    // document, while limits and non-text keys concern the conversion.
    const YamlPlainStage stage = measure.unknown_anchor() ? YamlPlainStage::Parse : YamlPlainStage::Conversion;
    return std::unexpected(YamlPlainFailure{stage, std::move(measured).error()});
  }
  Value out = plain_copy(*doc.root());
  merge_repeated_keys(out);
  return out;
}

Result<Value> yaml_plain_value(std::string_view text) {
  auto value = yaml_plain_value_with_stage(text);
  if (!value) return std::unexpected(std::move(value).error().error);
  return std::move(*value);
}

}  // namespace corvanite::reader
