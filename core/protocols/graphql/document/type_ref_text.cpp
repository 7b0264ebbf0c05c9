#include "core/protocols/graphql/document/type_ref_text.h"

#include <algorithm>

namespace corvanite {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

bool is_type_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string type_ref_text(const GraphqlTypeRef& type) {
  // Wrappers are peeled iteratively, in linear time: a reference read from a server may
  // nest as deep as the server likes. The suffix is gathered outermost first, then reversed.
  std::string prefix;
  std::string suffix;
  const GraphqlTypeRef* t = &type;
  while (t->kind != GraphqlTypeRef::Kind::Named && !t->of.empty()) {
    if (t->kind == GraphqlTypeRef::Kind::List) prefix += '[';
    suffix += t->kind == GraphqlTypeRef::Kind::List ? ']' : '!';
    t = &t->of.front();
  }
  std::reverse(suffix.begin(), suffix.end());
  return prefix + t->name + suffix;
}

std::optional<GraphqlTypeRef> parse_type_ref(std::string_view text) {
  // Read iteratively from both ends, then build the reference from the inside out.
  enum class Wrap { List, NonNull };
  std::vector<Wrap> wraps;
  std::string_view rest = trim(text);
  while (true) {
    if (rest.empty()) return std::nullopt;
    if (rest.back() == '!') {
      wraps.push_back(Wrap::NonNull);
      rest = trim(rest.substr(0, rest.size() - 1));
      continue;
    }
    if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') {
      wraps.push_back(Wrap::List);
      rest = trim(rest.substr(1, rest.size() - 2));
      continue;
    }
    break;
  }
  if (!std::all_of(rest.begin(), rest.end(), is_type_name_char)) return std::nullopt;
  GraphqlTypeRef out = GraphqlTypeRef::named(std::string(rest));
  for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) {
    out = *it == Wrap::List ? GraphqlTypeRef::list(std::move(out)) : GraphqlTypeRef::non_null(std::move(out));
  }
  return out;
}

}  // namespace corvanite
