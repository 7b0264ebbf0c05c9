#pragma once
// The routes a mock server serves, compiled, with the index that finds the routes a
// request can reach without trying every route: routes are grouped by their first
// segment when it is wholly literal, and a request tries only its own first segment's
// group and the routes that start otherwise, in the server's order. The choice is the
// same as trying every route in order: a route of another group cannot take the path.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mock_chaos/routes/compiled_route.h"
#include "core/mock_chaos/routes/route_match.h"

namespace corvanite {

//! Built once when a server's routes are compiled; shared by the requests that use it
//! and never changed in place.
class MockServedRoutes {
 public:
  using Routes = std::vector<std::shared_ptr<const CompiledMockRoute>>;

  MockServedRoutes() = default;
  explicit MockServedRoutes(Routes routes);

  //! Every route, enabled or not, in the server's order.
  const Routes& routes() const { return routes_; }
  Routes::const_iterator begin() const { return routes_.begin(); }
  Routes::const_iterator end() const { return routes_.end(); }
  std::size_t size() const { return routes_.size(); }

  //! Calls `visit(route)` for each enabled route that may take `path`, in the server's
  //! order; every enabled route that takes it is among them.
  template <class Visit>
  void for_each_candidate(std::string_view path, Visit&& visit) const {
    const std::vector<std::uint32_t>* keyed = group_of(path);
    std::size_t k = 0;
    std::size_t u = 0;
    const std::size_t keyed_size = keyed == nullptr ? 0 : keyed->size();
    while (k < keyed_size || u < unkeyed_.size()) {
      const bool take_keyed = u == unkeyed_.size() || (k < keyed_size && (*keyed)[k] < unkeyed_[u]);
      const std::uint32_t at = take_keyed ? (*keyed)[k++] : unkeyed_[u++];
      visit(*routes_[at]);
    }
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  //! The group of the path's first segment, or nothing when no route starts with it.
  const std::vector<std::uint32_t>* group_of(std::string_view path) const;

  Routes routes_;
  //! Positions of the enabled routes by their first literal segment.
  std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> by_first_segment_;
  //! Positions of the enabled routes that start with anything else.
  std::vector<std::uint32_t> unkeyed_;
};

//! The most specific enabled route that takes the request, with its path variables.
struct MockRouteWinner {
  const CompiledMockRoute* route = nullptr;
  MockPathParameters parameters;
};

//! The winner by mock_route_beats among the enabled routes that take the request; of
//! equally specific routes the earlier one of the server's list.
MockRouteWinner select_mock_route(const MockServedRoutes& routes, std::string_view method, std::string_view path);

//! Whether an enabled route whose method is OPTIONS takes the path.
bool options_route_takes(const MockServedRoutes& routes, std::string_view path);

}  // namespace corvanite
