/*
 * Follows references inside an OpenAPI document and builds one example value per schema by
 * recursion. Every lookup of a reference goes through OpenapiDocument, which splits the pointer
 * and finds each member. The recursion is held in by three limits that work together: the depth,
 * the stack of references being expanded, and a budget shared by all branches of one example.
 * Hitting a limit gives null in that place and never an error, so the caller still gets a value.
 */
#include "core/transfer/openapi/openapi_examples.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/core.h>

#include "core/importers/common/ascii_text.h"
#include "core/util/text.h"

namespace corvanite::mock_chaos {

namespace {

using reader::Value;

//! Objects with at least this many members get an index on their first lookup.
constexpr std::size_t kIndexedObjectSize = 16;
// Depth 8 itself is still built; the call at depth 9 returns null.
constexpr unsigned kMaxExampleDepth = 8;
// Also what ends a chain of references that leads back to itself.
constexpr unsigned kMaxRefHops = 8;
constexpr std::size_t kMaxExampleProperties = 60;

const Value* text_ref(const Value& value) {
  if (!value.is_object()) return nullptr;
  const Value* ref = value.find("$ref");
  return ref && ref->is_string() ? ref : nullptr;
}

//! Takes the cost of a value from the budget; false (and the budget spent) when it does
//! not fit. Stops walking as soon as it runs out, so a huge value costs little to refuse.
bool charge(ExampleBudget& budget, const Value& value) {
  // The object {"a":"xy"} costs two nodes, itself and its value, and three bytes, one for the key
  // and two for the text.
  if (budget.nodes == 0) return false;
  --budget.nodes;
  const auto take_text = [&](std::size_t bytes) {
    if (bytes > budget.text_bytes) {
      // Setting the rest to zero makes spent() true, so later schema calls return at once instead
      // of fitting in smaller texts.
      budget.text_bytes = 0;
      return false;
    }
    budget.text_bytes -= bytes;
    return true;
  };
  if (value.is_string() && !take_text(value.text.size())) return false;
  for (const Value& item : value.items)
    if (!charge(budget, item)) return false;
  for (const reader::Member& m : value.members) {
    if (!take_text(m.key.size()) || !charge(budget, m.value)) return false;
  }
  return true;
}

//! A copy of a value of the document, or null when the budget cannot hold it.
Value budgeted_copy(ExampleBudget& budget, const Value& value) {
  if (!charge(budget, value)) return Value::null();
  return value;
}

// Charges bytes only; the caller has already taken the node for this value.
Value budgeted_text(ExampleBudget& budget, std::string text) {
  if (text.size() > budget.text_bytes) {
    budget.text_bytes = 0;
    return Value::null();
  }
  budget.text_bytes -= text.size();
  return Value::of_string(std::move(text));
}

std::string today_utc() {
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                     static_cast<unsigned>(today.day()));
}

// A known format decides first; an unknown one falls through to the property name. The name tests
// run in order, so email_name gives the address and not Mock User, and url_id gives the web
// address and not the uuid placeholder.
std::string string_example_text(const Value& schema, std::string_view property) {
  if (const Value* format = schema.is_object() ? schema.find("format") : nullptr; format && format->is_string()) {
    const std::string& f = format->text;
    if (f == "uri" || f == "url") return std::string(kExampleUrl);
    if (f == "date") return today_utc();
    if (f == "date-time") return "{{$isoTimestamp}}";
    if (f == "uuid") return "{{$uuid}}";
    if (f == "ipv4") return "127.0.0.1";
    if (f == "byte") return "aGVsbG8=";
    if (f == "email") return std::string(kExampleEmail);
  }
  const std::string name = ascii_lower(property);
  if (name.find("email") != std::string::npos) return std::string(kExampleEmail);
  if (name.ends_with("name")) return "Mock User";
  if (name.find("url") != std::string::npos) return std::string(kExampleUrl);
  if (name.ends_with("id")) return "{{$uuid}}";
  if (name.find("status") != std::string::npos) return "active";
  return "string";
}

// A list of types counts by its first entry: ["string","null"] is read as string. The view points
// into the schema's text and lives only as long as that does.
std::string_view schema_type(const Value& schema) {
  const Value* type = schema.is_object() ? schema.find("type") : nullptr;
  if (!type) return {};
  if (type->is_string()) return type->text;
  if (type->is_array() && !type->items.empty() && type->items.front().is_string()) return type->items.front().text;
  return {};
}

const Value* non_empty_array(const Value& schema, std::string_view key) {
  const Value* v = schema.is_object() ? schema.find(key) : nullptr;
  return v && v->is_array() && !v->items.empty() ? v : nullptr;
}

//! Pops the reference pushed for one call when the call returns.
class RefGuard {
 public:
  RefGuard(std::vector<std::string>& stack, const std::string& ref) : stack_(&stack) { stack.push_back(ref); }
  // A copied guard would pop the stack twice for one push.
  RefGuard(const RefGuard&) = delete;
  RefGuard& operator=(const RefGuard&) = delete;
  ~RefGuard() { stack_->pop_back(); }

 private:
  std::vector<std::string>* stack_;
};

}  // namespace

const Value* OpenapiDocument::member(const Value& object, std::string_view key) const {
  if (!object.is_object()) return nullptr;
  if (object.members.size() < kIndexedObjectSize) return object.find(key);
  // The index is keyed by the object's address and holds views and pointers into its members, so
  // the tree must not change or move while this document is in use.
  auto [slot, fresh] = index_.try_emplace(&object);
  if (fresh) {
    slot->second.reserve(object.members.size());
    // Plain assignment lets the last of several equal keys win.
    for (const reader::Member& m : object.members) slot->second[m.key] = &m.value;
  }
  const auto found = slot->second.find(key);
  return found == slot->second.end() ? nullptr : found->second;
}

const Value* OpenapiDocument::at_pointer(std::string_view pointer) const {
  const Value* current = &root_;
  if (pointer.empty()) return current;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  while (true) {
    const std::size_t slash = pointer.find('/');
    const std::string_view raw = pointer.substr(0, slash);
    std::string token;
    token.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Decoding goes once from left to right and skips the digit it used, so ~01 gives ~1 and not
      // a slash. The pointer /paths/~1pets/get thus names paths, then /pets, then get.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (current->is_object()) {
      current = member(*current, token);
    } else if (current->is_array()) {
      std::size_t index = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // The whole token has to be a number within the array: 1x stops early, -1 does not parse
      // into an unsigned index, and an empty token is refused.
      if (token.empty() || ec != std::errc{} || end != token.data() + token.size() || index >= current->items.size()) {
        return nullptr;
      }
      current = &current->items[index];
    } else {
      return nullptr;
    }
    if (!current) return nullptr;
    // Without a further slash this was the last token. A pointer ending in a slash runs once more
    // with an empty token, which names the member with the empty key.
    if (slash == std::string_view::npos) return current;
    pointer.remove_prefix(slash + 1);
  }
}

const Value& resolve_openapi_ref(const OpenapiDocument& document, const Value& value) {
  const Value* current = &value;
  for (unsigned hop = 0; hop < kMaxRefHops; ++hop) {
    const Value* ref = text_ref(*current);
    // Dropping the # leaves the pointer: #/components/schemas/Pet is looked up as
    // /components/schemas/Pet.
    if (!ref || ref->text.empty() || ref->text.front() != '#') break;
    const Value* target = document.at_pointer(std::string_view(ref->text).substr(1));
    if (!target) break;
    current = target;
  }
  return *current;
}

// The sources are tried from the most to the least specific: path parameter, given values,
// combined schemas, then the type. Entry requires at least one node left, which is why each branch
// can take one from the unsigned count without wrapping.
Value schema_example_value(const OpenapiDocument& document, std::span<const std::string> path_params,
                           const Value& schema, std::optional<std::string_view> property, unsigned depth,
                           std::vector<std::string>& ref_stack, ExampleBudget& budget) {
  if (depth > kMaxExampleDepth || budget.spent()) return Value::null();
  std::optional<RefGuard> guard;
  if (const Value* ref = text_ref(schema)) {
    // A Node schema whose property next refers to Node, entered through that reference, gives
    // {"next": null}. The guard lives until this call returns, so two sibling properties may still
    // use the same reference.
    if (std::ranges::find(ref_stack, ref->text) != ref_stack.end()) return Value::null();
    guard.emplace(ref_stack, ref->text);
  }
  const Value& s = resolve_openapi_ref(document, schema);
  const std::string_view type = schema_type(s);
  const auto child = [&](const Value& sub, std::optional<std::string_view> name) {
    return schema_example_value(document, path_params, sub, name, depth + 1, ref_stack, budget);
  };

  if (property) {
    for (const std::string& param : path_params) {
      if (!importers::equals_ascii_ci(*property, param)) continue;
      const bool numeric = type == "number" || type == "integer";
      --budget.nodes;
      // The placeholder takes the parameter's spelling: property PETID with parameter petId gives
      // {{request.path.petId}}, with the raw marker in front for a number.
      return budgeted_text(budget, fmt::format("{}{{{{request.path.{}}}}}", numeric ? kRawValueMarker : "", param));
    }
  }
  if (s.is_object()) {
    for (const std::string_view key : {"example", "default", "const"}) {
      if (const Value* v = s.find(key)) return budgeted_copy(budget, *v);
    }
    if (const Value* examples = non_empty_array(s, "examples")) return budgeted_copy(budget, examples->items.front());
    if (const Value* values = non_empty_array(s, "enum")) return budgeted_copy(budget, values->items.front());
    if (const Value* all_of = s.find("allOf"); all_of && all_of->is_array()) {
      --budget.nodes;
      Value merged = Value::object();
      for (const Value& part : all_of->items) {
        // The property name is passed on, so a part can still be recognised as a path parameter or
        // get a text that suits the name.
        Value built = child(part, property);
        if (!built.is_object()) continue;
        for (reader::Member& m : built.members) {
          auto same = std::ranges::find(merged.members, m.key, &reader::Member::key);
          // A later part replaces the value but keeps the place: {"id":1,"tag":"x"} followed by
          // {"id":2} gives {"id":2,"tag":"x"}.
          if (same != merged.members.end()) {
            same->value = std::move(m.value);
          } else {
            merged.members.push_back(std::move(m));
          }
        }
      }
      return merged;
    }
    // No node is taken here, because the chosen branch pays for the value it builds.
    for (const std::string_view key : {"oneOf", "anyOf"}) {
      if (const Value* choices = non_empty_array(s, key)) return child(choices->items.front(), property);
    }
    if (type == "object" || s.find("properties")) {
      --budget.nodes;
      Value object = Value::object();
      const Value* properties = s.find("properties");
      if (properties && properties->is_object()) {
        const std::size_t count = std::min(properties->members.size(), kMaxExampleProperties);
        for (std::size_t i = 0; i < count; ++i) {
          const reader::Member& p = properties->members[i];
          // Clamped so that the unsigned count stops at zero. From then on each child returns
          // null, while the loop goes on adding the keys.
          budget.text_bytes -= std::min(budget.text_bytes, p.key.size());
          Value value = child(p.value, std::string_view(p.key));
          object.members.push_back(reader::Member{p.key, std::move(value)});
        }
      }
      return object;
    }
    if (type == "array" || s.find("items")) {
      --budget.nodes;
      Value array = Value::array();
      // One element stands for the list. It has no key of its own, so no path parameter can match
      // it.
      if (const Value* items = s.find("items")) array.items.push_back(child(*items, std::nullopt));
      return array;
    }
  }
  --budget.nodes;
  if (type == "integer" || type == "number") {
    if (const Value* minimum = s.is_object() ? s.find("minimum") : nullptr) {
      // Gives back the node just taken, since budgeted_copy charges for the same value.
      ++budget.nodes;
      return budgeted_copy(budget, *minimum);
    }
    return type == "integer" ? Value::of_uint(1) : Value::of_float(1.5, "1.5");
  }
  if (type == "boolean") return Value::of_bool(true);
  // A schema without a type counts as text only under a property name, which the example can be
  // drawn from; elsewhere it ends as null.
  if (type == "string" || (type.empty() && property)) {
    return budgeted_text(budget, string_example_text(s, property.value_or(std::string_view())));
  }
  return Value::null();
}

}  // namespace corvanite::mock_chaos
