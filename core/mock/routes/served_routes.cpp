/*
 * Indexes compiled routes by their leading literal segments and picks the one that answers a
 * request. The constructor files each enabled route's position in exactly one list;
 * candidate_lists finds the lists a path can reach, and for_each_candidate merges them by
 * position. Both free functions run on that merge and leave the real test to match_mock_route.
 */
#include "core/mock/routes/served_routes.h"

#include <utility>

#include "core/util/text.h"

namespace corvanite {

MockServedRoutes::MockServedRoutes(Routes routes) : routes_(std::move(routes)) {
  // Positions are appended in rising order, and the merge in for_each_candidate depends on every
  // list being sorted that way.
  for (std::uint32_t at = 0; at < routes_.size(); ++at) {
    const CompiledMockRoute& route = *routes_[at];
    if (!route.route.enabled) continue;
    if (route.first_literal_segment) {
      Group& group = by_first_segment_[*route.first_literal_segment];
      if (route.second_literal_segment) {
        group.by_second_segment[*route.second_literal_segment].push_back(at);
      } else {
        group.routes.push_back(at);
      }
    } else {
      unkeyed_.push_back(at);
    }
  }
}

std::array<const MockServedRoutes::Positions*, 3> MockServedRoutes::candidate_lists(std::string_view path) const {
  std::array<const Positions*, 3> lists{nullptr, nullptr, &unkeyed_};
  // Routes match the path as received; one that does not start with "/" has no first
  // segment any keyed route takes.
  if (by_first_segment_.empty() || !path.starts_with('/')) return lists;
  // For "/users/42/x", rest is "users/42/x", the first key is "users" and the second "42". The
  // path "/users" has no second segment, so routes keyed by one are left out.
  const std::string_view rest = path.substr(1);
  const std::size_t slash = rest.find('/');
  const auto found = by_first_segment_.find(rest.substr(0, slash));
  if (found == by_first_segment_.end()) return lists;
  const Group& group = found->second;
  lists[1] = &group.routes;
  if (slash == std::string_view::npos || group.by_second_segment.empty()) return lists;
  const std::string_view after = rest.substr(slash + 1);
  const auto second = group.by_second_segment.find(after.substr(0, after.find('/')));
  if (second != group.by_second_segment.end()) lists[0] = &second->second;
  return lists;
}

MockRouteWinner select_mock_route(const MockServedRoutes& routes, std::string_view method, std::string_view path) {
  MockRouteWinner best;
  routes.for_each_candidate(path, [&](const CompiledMockRoute& candidate) {
    auto parameters = match_mock_route(candidate, method, path);
    if (!parameters) return;
    // The comparison is strict and candidates come in list order, so a tie keeps the route already
    // held. If nothing matches, route stays null.
    if (best.route == nullptr || mock_route_beats(candidate, *best.route)) {
      best.route = &candidate;
      best.parameters = std::move(*parameters);
    }
  });
  return best;
}

bool options_route_takes(const MockServedRoutes& routes, std::string_view path) {
  bool taken = false;
  routes.for_each_candidate(path, [&](const CompiledMockRoute& route) {
    // Routes with the method "ANY" or "*" do not count here, although they accept OPTIONS
    // requests. The visit cannot be stopped early, so once taken is set the remaining candidates
    // are skipped.
    if (!taken && equal_ignoring_ascii_case(trim_ascii_whitespace(route.route.method), "OPTIONS")) {
      taken = match_mock_route(route, "OPTIONS", path).has_value();
    }
  });
  return taken;
}

}  // namespace corvanite
