/*
 * Checks a topic filter in order of emptiness, size, NUL and wildcard placement, and reports the
 * first rule broken.
 */
#include "core/protocols/mqtt/codec/topic_filter.h"

#include <fmt/core.h>

namespace corvanite {

namespace {

// Walks the levels between slashes. "a/b+" fails because the wildcard shares its level, "a/#/b"
// because '#' is not last. Empty levels, as in "a//b" or after a trailing slash, pass.
bool wildcards_in_place(std::string_view filter) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = filter.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view level = filter.substr(start, last ? std::string_view::npos : slash - start);
    const bool wildcard = level.find_first_of("#+") != std::string_view::npos;
    if (wildcard) {
      if (level.size() != 1) return false;
      if (level == "#" && !last) return false;
    }
    if (last) return true;
    start = slash + 1;
  }
}

}  // namespace

// Wildcards come last because their error text quotes the filter, which by then is known to be
// non-empty, within the size limit and free of NUL.
Status check_mqtt_topic_filter(std::string_view filter) {
  if (filter.empty()) return make_error(CoreErrorKind::InvalidConfig, "A topic filter cannot be empty");
  if (filter.size() >= 65'536)
    return make_error(CoreErrorKind::InvalidConfig, "A topic filter can be at most 65,535 bytes");
  if (filter.find('\0') != std::string_view::npos)
    return make_error(CoreErrorKind::InvalidConfig, "A topic filter cannot contain the NUL character");
  if (!wildcards_in_place(filter))
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' is not a valid topic filter: '#' must be the last level on its own "
                                  "(sensors/#) and '+' a whole level (home/+/temp)",
                                  filter));
  return {};
}

}  // namespace corvanite
