#pragma once
#include "core/error.h"
#include "core/models/request_tab.h"

namespace corvanite {

//! A GraphQL tab as the HTTP request that carries it: POST, body mode `graphql`, the
//! operation to run settled in `graphql.operation_name` (when the document parses; one that
//! does not is sent as written for the server to report), and an `Accept` row for a GraphQL
//! response unless an enabled one is there. InvalidConfig for a blank query, several
//! operations with none chosen, or a chosen subscription.
Result<RequestTabState> prepare_graphql_request(RequestTabState tab);

}  // namespace corvanite
