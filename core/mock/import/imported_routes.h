#pragma once
// What a route builder gives: the routes of one source in its order, the label the source
// goes by, and remarks for the user in the order they arose.

#include <string>
#include <vector>

#include "core/mock/routes/mock_route.h"

namespace corvanite {

struct ImportedRoutes {
  std::vector<MockRoute> routes;
  std::string source_label;
  std::vector<std::string> notes;
};

}  // namespace corvanite
