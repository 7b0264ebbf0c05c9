#include "core/proxy/filter/host_patterns.h"

#include <algorithm>

#include "core/proxy/filter/host_address.h"
#include "core/proxy/filter/normalize_host.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

ProxyHostFilter::Pattern prepared_pattern(std::string_view pattern) {
  std::string_view trimmed = trim_unicode_whitespace(pattern);
  if (trimmed == "*") return {true, {}, std::nullopt};
  if (trimmed.starts_with("*.")) trimmed.remove_prefix(2);
  std::string host = normalize_host(trimmed);
  std::optional<HostAddress> address = host_address(host);
  return {false, std::move(host), address};
}

//! The host a request names, normalised once; its address read only when an address
//! pattern asks for it.
class ComparedHost {
 public:
  explicit ComparedHost(std::string_view host) : name(normalize_host(host)) {}
  const std::string name;
  const std::optional<HostAddress>& address() {
    if (!address_read_) {
      address_ = host_address(name);
      address_read_ = true;
    }
    return address_;
  }

 private:
  bool address_read_ = false;
  std::optional<HostAddress> address_;
};

//! An address pattern: whether the host names the same address. A name pattern: whether
//! the host's name equals it or ends with "." and it.
bool prepared_pattern_matches(const ProxyHostFilter::Pattern& pattern, ComparedHost& host) {
  if (pattern.every_host) return true;
  if (pattern.address) return host.address() == pattern.address;
  const std::string& wanted = pattern.host;
  if (wanted.empty()) return false;
  const std::string& name = host.name;
  return name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) &&
                            name[name.size() - wanted.size() - 1] == '.');
}

}  // namespace

bool host_matches_pattern(std::string_view pattern, std::string_view host) {
  ComparedHost compared(host);
  return prepared_pattern_matches(prepared_pattern(pattern), compared);
}

ProxyHostFilter make_proxy_host_filter(const ProxySettings& settings) {
  ProxyHostFilter filter;
  filter.exclude.reserve(settings.exclude_hosts.size());
  for (const auto& pattern : settings.exclude_hosts) filter.exclude.push_back(prepared_pattern(pattern));
  for (const auto& pattern : settings.include_hosts) {
    if (!is_blank_text(pattern)) filter.include.push_back(prepared_pattern(pattern));
  }
  return filter;
}

bool proxy_host_filter_allows(const ProxyHostFilter& filter, std::string_view host) {
  if (filter.exclude.empty() && filter.include.empty()) return true;
  ComparedHost compared(host);
  for (const auto& pattern : filter.exclude) {
    if (prepared_pattern_matches(pattern, compared)) return false;
  }
  for (const auto& pattern : filter.include) {
    if (prepared_pattern_matches(pattern, compared)) return true;
  }
  return filter.include.empty();
}

bool proxy_host_filter_allows(const ProxySettings& settings, std::string_view host) {
  return proxy_host_filter_allows(make_proxy_host_filter(settings), host);
}

std::vector<std::string> clean_host_patterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> kept;
  std::vector<std::string> lowered;  // of `kept`, for the repeats
  for (const auto& pattern : patterns) {
    const std::string_view trimmed = trim_unicode_whitespace(pattern);
    if (trimmed.empty()) continue;
    std::string lower = ascii_lower(trimmed);
    if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
    lowered.push_back(std::move(lower));
    kept.emplace_back(trimmed);
  }
  return kept;
}

}  // namespace corvanite
