#pragma once
// The reveal button's read of an auth secret field: in a request tab, the tab's own entry
// (its owner decided as every send decides it, tab_secret_owner); elsewhere (a folder's or
// a collection's settings) the entry of the one collection that names it.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/models/request_tab.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite::pipeline {

//! reveal_auth_secret of `value`, with the tab's owner when a tab is given.
Result<std::string> reveal_tab_auth_secret(const SendContext& engine, std::string_view value,
                                           const std::optional<RequestTabState>& tab);

}  // namespace corvanite::pipeline
