#include "core/transfer/path_variable.h"

namespace corvanite::transfer {

std::optional<std::size_t> find_path_variable(std::string_view url, std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  std::size_t from = 0;
  while (from <= url.size()) {
    const auto at = url.find(pattern, from);
    if (at == std::string_view::npos) return std::nullopt;
    const auto end = at + pattern.size();
    const bool after_slash = at > 0 && url[at - 1] == '/';
    const bool ends_there = end == url.size() || std::string_view("/?#.").find(url[end]) != std::string_view::npos;
    if (after_slash && ends_there) return at;
    from = end;
  }
  return std::nullopt;
}

}  // namespace corvanite::transfer
