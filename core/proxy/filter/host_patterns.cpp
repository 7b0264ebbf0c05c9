#include "core/proxy/filter/host_patterns.h"

#include <algorithm>

#include "core/proxy/filter/normalize_host.h"
#include "core/util/text.h"

namespace corvanite {

bool host_matches_pattern(std::string_view pattern, std::string_view host) {
  std::string_view trimmed = trim_unicode_whitespace(pattern);
  if (trimmed == "*") return true;
  if (trimmed.starts_with("*.")) trimmed.remove_prefix(2);
  const std::string wanted = normalize_host(trimmed);
  if (wanted.empty()) return false;
  const std::string name = normalize_host(host);
  return name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) &&
                            name[name.size() - wanted.size() - 1] == '.');
}

bool proxy_host_filter_allows(const ProxySettings& settings, std::string_view host) {
  for (const auto& pattern : settings.exclude_hosts) {
    if (host_matches_pattern(pattern, host)) return false;
  }
  bool any_include = false;
  for (const auto& pattern : settings.include_hosts) {
    if (is_blank_text(pattern)) continue;
    any_include = true;
    if (host_matches_pattern(pattern, host)) return true;
  }
  return !any_include;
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
