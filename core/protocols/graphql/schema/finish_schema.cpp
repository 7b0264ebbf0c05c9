/*
 * Completes a schema in place: interfaces first learn which types implement them, then the type
 * list is put into a fixed order. Sorting works on small keys paired with indexes, and the types
 * themselves are moved only once the order is known.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {
namespace {

//! Full Unicode lower-casing; GraphQL names are ASCII, which takes the short road.
std::string lower_name(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(name);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // instance, would turn `I` into a dotless letter.
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

void add_implementations(GraphqlSchema& schema) {
  // Pairs first, so that names appended below are not read back as the walk goes on.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& type : schema.types) {
    for (const auto& interface : type.interfaces) pairs.emplace_back(interface, type.name);
  }
  for (auto& [interface, implementer] : pairs) {
    auto target = std::find_if(schema.types.begin(), schema.types.end(), [&](const GraphqlTypeInfo& t) {
      return t.kind == GraphqlTypeKind::Interface && t.name == interface;
    });
    // An interface name with no interface-kind type behind it is skipped without an error.
    if (target == schema.types.end()) continue;
    auto& possible = target->possible_types;
    // A name already listed, by the source or because a type repeats an interface, is not added
    // again.
    if (std::find(possible.begin(), possible.end(), implementer) == possible.end()) {
      possible.push_back(std::move(implementer));
    }
  }
}

struct SortKey {
  int rank = 4;
  std::string text;  //!< the lower-cased name, ranks 4 and 5 only
};

}  // namespace

void finish_graphql_schema(GraphqlSchema& schema) {
  add_implementations(schema);
  if (schema.types.size() < 2) return;
  std::vector<std::pair<SortKey, std::size_t>> keys;
  keys.reserve(schema.types.size());
  for (std::size_t i = 0; i < schema.types.size(); ++i) {
    const std::string& name = schema.types[i].name;
    SortKey key;
    // The first match wins: a type that is both query and mutation root gets rank 0, and a root
    // whose name starts with `__` still sorts among the roots.
    if (schema.query_type && name == *schema.query_type) key.rank = 0;
    else if (schema.mutation_type && name == *schema.mutation_type) key.rank = 1;
    else if (schema.subscription_type && name == *schema.subscription_type) key.rank = 2;
    else {
      key.rank = name.size() >= 2 && name.starts_with("__") ? 5 : 4;
      key.text = lower_name(name);
    }
    keys.emplace_back(std::move(key), i);
  }
  // With query root `Query`, the types `__Type, user, Query, Account` get ranks 5, 4, 0, 4 and end
  // as `Query, Account, user, __Type`. Equal keys, such as those of `User` and `user`, keep their
  // input order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first.rank != b.first.rank) return a.first.rank < b.first.rank;
    return a.first.text < b.first.text;  // byte order, a prefix first
  });
  std::vector<GraphqlTypeInfo> sorted;
  sorted.reserve(schema.types.size());
  // Each index occurs once in `keys`, so no moved-from type is read again.
  for (const auto& [key, index] : keys) sorted.push_back(std::move(schema.types[index]));
  schema.types = std::move(sorted);
}

}  // namespace corvanite
