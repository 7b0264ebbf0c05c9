#pragma once
// The routes a mock server serves, compiled, with the index that finds the routes a
// request can reach without trying every route: routes are grouped by their first
// segment when it is wholly literal, and within a group by their second segment when it
// is wholly literal too; a request tries only the routes of its own first and second
// segments, the routes of its first segment's group that go on otherwise, and the routes
// that start otherwise, in the server's order. The choice is the same as trying every
// route in order: a route of another group cannot take the path.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/route_match.h"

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
    // Three lists of positions in the server's order, merged.
    const std::array<const std::vector<std::uint32_t>*, 3> lists = candidate_lists(path);
    std::array<std::size_t, 3> next{};
    for (;;) {
      std::size_t from = lists.size();
      std::uint32_t at = 0;
      for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists[i] == nullptr || next[i] == lists[i]->size()) continue;
        const std::uint32_t position = (*lists[i])[next[i]];
        if (from == lists.size() || position < at) {
          from = i;
          at = position;
        }
      }
      if (from == lists.size()) return;
      ++next[from];
      visit(*routes_[at]);
    }
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  using Positions = std::vector<std::uint32_t>;
  using PositionsByText = std::unordered_map<std::string, Positions, TextHash, std::equal_to<>>;
  //! The routes whose first segment is one literal text.
  struct Group {
    Positions routes;  //!< those whose second segment is not wholly literal
    PositionsByText by_second_segment;
  };

  //! The routes the path may reach: its second segment's list, its first segment's
  //! other routes and the unkeyed ones; null for an empty list.
  std::array<const Positions*, 3> candidate_lists(std::string_view path) const;

  Routes routes_;
  //! The enabled routes by their first literal segment.
  std::unordered_map<std::string, Group, TextHash, std::equal_to<>> by_first_segment_;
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
