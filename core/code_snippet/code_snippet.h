#pragma once
// A request tab shown as a curl command line, as it would go out now, with what the user
// needs to judge it. Nothing is sent and nothing is stored.

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/reader/record_reader.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite {

struct CodeSnippet {
  std::string curl;
  std::vector<std::string> unresolved_variables;
  std::string network_source;
  std::string auth_source;
  std::optional<std::string> auth_warning;
};

CORV_DECLARE_RECORD(CodeSnippet);

}  // namespace corvanite

namespace corvanite::pipeline {

//! The curl command of `tab` over `prepare_request`: its failures are this one's; an auth
//! problem only leaves the authentication out and fills `auth_warning`. A GraphQL-protocol
//! tab goes through prepare_graphql_request first, and fails as its send would.
Result<CodeSnippet> generate_code_snippet(const SendContext& engine, RequestTabState tab);

}  // namespace corvanite::pipeline
