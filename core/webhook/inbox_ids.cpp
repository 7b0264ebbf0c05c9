/*
 * Turns an inbox's name into an id fit for a URL path, and checks an id that the user typed.
 * Derivation replaces or drops what does not fit, while the check refuses it. Whether an id is in
 * use is asked through a callback, so the derivation does not depend on where ids are kept.
 */
#include "core/webhook/inbox_ids.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/util/uuid.h"

namespace corvanite {

namespace {

bool is_slug_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void drop_trailing_dashes(std::string& id) {
  while (!id.empty() && id.back() == '-') id.pop_back();
}

//! The first 10 of the 32 hexadecimal digits of a random version 4 UUID.
std::string random_inbox_id() {
  return uuid_v4_hex().substr(0, 10);
}

}  // namespace

std::string derive_inbox_id(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  std::string id;
  // "Stripe -- Dev!" becomes "stripe-dev-": a dash is added only after a character that is not
  // one. The trim after the loop leaves "stripe-dev".
  for (const char c : name) {
    if (id.size() >= kMaxInboxIdLength) break;
    if (c >= 'A' && c <= 'Z') id.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (is_slug_letter_or_digit(c) || c == '_') id.push_back(c);
    else if (!id.empty() && id.back() != '-') id.push_back('-');
  }
  drop_trailing_dashes(id);
  if (id.empty()) id = random_inbox_id();
  if (!taken(id)) return id;
  // Bounded: each number is tried once, and the map holds finitely many ids.
  for (unsigned n = 2;; ++n) {
    const std::string suffix = "-" + std::to_string(n);
    // Cut from the full id on each round, so suffixes do not pile up. A 48-character id with "-10"
    // keeps its first 45 characters, and dashes bared by the cut are dropped before the suffix
    // brings its own.
    std::string candidate = id.substr(0, kMaxInboxIdLength - suffix.size());
    drop_trailing_dashes(candidate);
    candidate += suffix;
    if (!taken(candidate)) return candidate;
  }
}

Status check_given_inbox_slug(std::string_view slug) {
  if (slug.size() > kMaxInboxIdLength) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The URL path must be 1 to {} characters", kMaxInboxIdLength));
  }
  const bool allowed = std::all_of(slug.begin(), slug.end(),
                                   [](char c) { return is_slug_letter_or_digit(c) || c == '_' || c == '-'; });
  // The empty test must come before front() and back(), which are undefined on an empty view;
  // all_of is true for an empty slug and does not catch it.
  if (!allowed || slug.empty() || !is_slug_letter_or_digit(slug.front()) || !is_slug_letter_or_digit(slug.back())) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' is not a valid URL path: use lowercase letters, digits and dashes "
                                  "(e.g. stripe-dev)",
                                  slug));
  }
  return {};
}

}  // namespace corvanite
