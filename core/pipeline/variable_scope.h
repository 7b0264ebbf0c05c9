#pragma once
// The variables a request tab is resolved with, for callers that resolve texts of the tab
// beside the request itself (a subscription's connection parameters).

#include "core/error.h"
#include "core/exec_scope.h"
#include "core/models/request_tab.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {
struct CoreEngine;
}  // namespace corvanite

namespace corvanite::pipeline {

//! The variables of one send of `tab`: globals and environment of the scope, then the
//! script variables of the tab's collection, then the scope's runner variables. Reads the
//! database: callers on an io thread run it on the blocking pool.
Result<VariableScope> build_variable_scope(const CoreEngine& engine, const ExecScope& scope,
                                           const RequestTabState& tab);

}  // namespace corvanite::pipeline
