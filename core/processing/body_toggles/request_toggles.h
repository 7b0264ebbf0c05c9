#pragma once
// The body toggles of one request tab: its raw body and its GraphQL variables without
// their unticked paths.

#include "core/error.h"
#include "core/models/request_tab.h"

namespace corvanite {

//! Removes `disabled_json_paths` from a raw json, xml, html or yaml `body` (text and
//! javascript bodies are left alone) and `disabled_variable_paths` from
//! `graphql_variables` as JSON, whatever the body mode. A variables failure reads "The
//! GraphQL variables ..." instead of "The JSON body ...". On failure the tab is unchanged.
Status strip_request_body_toggles(RequestTabState& tab);

}  // namespace corvanite
