#pragma once
// The capture proxy's host filter: which hosts it records (and decrypts), from the
// include and exclude patterns of its settings. A pattern is "*" (every host), a host
// ("example.com": that host and every name under it, on any port) or the same written
// "*.example.com"; patterns and hosts are compared after normalize_host. A pattern that
// names an IP address (in any spelling a URL's host may take: 127.1, 0x7f000001,
// [::ffff:127.0.0.1]) matches a host that names the same address, in any spelling, and
// no other; a pattern that names a host by name compares names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/proxy/filter/host_address.h"
#include "core/proxy/proxy_types.h"

namespace corvanite {

//! Whether `host` names the address of an address pattern, or equals the pattern's host
//! or ends with "." and it; "*" matches every host, and a pattern that normalises to
//! nothing matches none.
bool host_matches_pattern(std::string_view pattern, std::string_view host);

//! The settings' patterns as the filter compares them, normalised once when the settings
//! change, so that a request normalises only its own host.
struct ProxyHostFilter {
  struct Pattern {
    bool every_host = false;  //!< "*"
    std::string host;         //!< normalised; empty matches no host
    std::optional<HostAddress> address;  //!< the IP address `host` names, if it names one
  };
  std::vector<Pattern> exclude;
  std::vector<Pattern> include;  //!< the include patterns that are not blank
};

//! The filter of `settings`.
ProxyHostFilter make_proxy_host_filter(const ProxySettings& settings);

//! False when an exclude pattern matches (exclusion wins); otherwise true when the
//! include list holds no pattern that is not blank, or when one of them matches.
bool proxy_host_filter_allows(const ProxyHostFilter& filter, std::string_view host);
bool proxy_host_filter_allows(const ProxySettings& settings, std::string_view host);

//! The entries trimmed, blank ones dropped and later repeats (ignoring ASCII case) left
//! out; the first of each keeps its own case and place. Not normalised.
std::vector<std::string> clean_host_patterns(const std::vector<std::string>& patterns);

}  // namespace corvanite
