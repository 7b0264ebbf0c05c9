/*
 * Builds the ids under which secrets are kept and works out from an id which owner it belongs to.
 * Reading back uses the builders themselves: they run with a marker in place of the unknown part,
 * and the text around the marker becomes the prefix and suffix to match. A changed builder
 * therefore changes the matching with it. Global owners get ids here but are left out of the
 * templates, so their ids count as no collection's.
 */
#include "core/storage/collection_secret_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvanite {

namespace {

//! A text that no id of an owner holds: where a template built by the functions above
//! holds the owner's part.
constexpr std::string_view kMarker = "\x1f";

//! Every id one owner has, by its builder.
std::vector<std::string> own_ids(const SecretOwner& owner) {
  // Eleven ids: the nine authentication slots, then the network passphrase and the proxy password.
  std::vector<std::string> ids;
  const std::string scope = auth_secret_scope(owner);
  for (std::string_view slot : kAuthSecretSlots) ids.push_back(auth_secret_id(scope, slot));
  ids.push_back(network_passphrase_id(owner));
  ids.push_back(network_proxy_password_id(owner));
  return ids;
}

//! The ids of the owners of each kind, with the marker in the place of the part given.
std::vector<std::pair<SecretOwner::Kind, std::string>> templates(std::string_view collection_id) {
  std::vector<std::pair<SecretOwner::Kind, std::string>> out;
  const std::string marker(kMarker);
  // A request's ids hold no collection id, so these templates are the same for any collection.
  for (std::string& id : own_ids(SecretOwner::request(std::string(collection_id), marker))) {
    out.emplace_back(SecretOwner::Kind::Request, std::move(id));
  }
  for (std::string& id : own_ids(SecretOwner::folder(std::string(collection_id), marker))) {
    out.emplace_back(SecretOwner::Kind::Folder, std::move(id));
  }
  // With an ordinary collection id these hold no marker and are matched whole.
  for (std::string& id : own_ids(SecretOwner::collection(std::string(collection_id)))) {
    out.emplace_back(SecretOwner::Kind::Collection, std::move(id));
  }
  return out;
}

}  // namespace

std::string auth_secret_scope(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("req:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "global";
  }
  return {};
}

std::string auth_secret_id(std::string_view scope, std::string_view slot) {
  return fmt::format("auth:{}:{}", scope, slot);
}

std::string network_passphrase_id(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("reqcert:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("netcert:folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("netcert:collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "netcert:global";
  }
  return {};
}

std::string network_proxy_password_id(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("reqproxy:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("netproxy:folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("netproxy:collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "netproxy:global";
  }
  return {};
}

std::string_view secret_id_without_revision(std::string_view id) {
  constexpr std::size_t kRevisionDigits = 16;
  // At least one character must stand before the `#`, so an id of 17 characters or fewer is
  // returned as it is. `reqcert:7#00000000000000ff` gives `reqcert:7`; an ending with a capital
  // hex digit is not cut off.
  if (id.size() <= kRevisionDigits + 1 || id[id.size() - kRevisionDigits - 1] != '#') return id;
  const std::string_view digits = id.substr(id.size() - kRevisionDigits);
  const bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return hex ? id.substr(0, id.size() - kRevisionDigits - 1) : id;
}

bool is_collection_secret_id(std::string_view id) {
  // What the ids of every collection's owners begin with, up to the collection's or the
  // request's own part.
  static const std::vector<std::string> kPrefixes = [] {
    std::vector<std::string> prefixes;
    // The marker stands for the collection id too, so the first one cuts a folder's template
    // before that id and leaves `auth:folder:`. The 33 templates shrink to nine prefixes once
    // repeats are dropped.
    for (const auto& [kind, built] : templates(kMarker)) {
      const std::size_t at = built.find(kMarker);
      if (at == std::string::npos) continue;
      std::string prefix = built.substr(0, at);
      if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
    }
    return prefixes;
  }();
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [id](const std::string& prefix) { return id.starts_with(prefix); });
}

std::optional<SecretOwner> collection_secret_owner(std::string_view collection_id, std::string_view id) {
  const std::string_view base = secret_id_without_revision(id);
  for (const auto& [kind, built] : templates(collection_id)) {
    const std::size_t at = built.find(kMarker);
    if (at == std::string::npos) {
      if (base == built) return SecretOwner::collection(std::string(collection_id));
      continue;
    }
    const std::string_view prefix = std::string_view(built).substr(0, at);
    // Network ids end with the marker, so their suffix is empty and fits any ending.
    const std::string_view suffix = std::string_view(built).substr(at + kMarker.size());
    // The length test refuses an empty part and keeps prefix and suffix from overlapping. In
    // `auth:req:42:bearer.token` the prefix `auth:req:` takes 9 of the 24 characters and the
    // suffix `:bearer.token` 13, which leaves `42`.
    if (base.size() <= prefix.size() + suffix.size() || !base.starts_with(prefix) || !base.ends_with(suffix)) continue;
    std::string part(base.substr(prefix.size(), base.size() - prefix.size() - suffix.size()));
    // The id names no collection, so the owner takes over the collection id the caller gave.
    if (kind == SecretOwner::Kind::Request) return SecretOwner::request(std::string(collection_id), std::move(part));
    return SecretOwner::folder(std::string(collection_id), std::move(part));
  }
  return std::nullopt;
}

}  // namespace corvanite
