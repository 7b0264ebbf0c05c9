#include "core/code_snippet/code_snippet.h"

#include <array>

#include <fmt/core.h>

#include "core/models/auth_config.h"
#include "core/code_snippet/curl_command.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/graphql/request/prepare_graphql_request.h"
#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<CodeSnippet>& describe_record(reader::tag<CodeSnippet>) {
  using reader::field;
  using reader::Presence;
  using S = CodeSnippet;
  static constexpr std::array kFields{
      CORV_FIELD(S, curl, Presence::Required),
      CORV_FIELD(S, unresolved_variables, Presence::Required,
                 "Variables with no value in any scope; they are sent as literal `{{name}}`."),
      CORV_FIELD(S, network_source, Presence::Required,
                 "Where the network settings came from, e.g. `Folder \"Auth\"` or `Global`."),
      CORV_FIELD(S, auth_source, Presence::Required,
                 "Auth scheme and where it came from, e.g. `Bearer Token (Folder \"Auth\")`."),
      field<&S::auth_warning>(
          "auth_warning", Presence::Required,
          "Problems preparing auth (e.g. no OAuth 2.0 token yet); the command is shown without it."),
  };
  static constexpr reader::RecordSpec<CodeSnippet> kSpec{
      "CodeSnippet", kFields,
      "A request as it will be sent: variables resolved, unticked JSON keys removed and the\n"
      "effective (possibly inherited) network settings applied."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CodeSnippet)

}  // namespace corvanite

namespace corvanite::pipeline {

Result<CodeSnippet> generate_code_snippet(const SendContext& engine, RequestTabState tab) {
  // A GraphQL-protocol tab is written as the HTTP request that its send would make.
  if (tab.protocol == RequestProtocol::Graphql) tab = CORV_TRY(prepare_graphql_request(std::move(tab)));
  PreparedRequest prepared = CORV_TRY(prepare_request(engine, std::move(tab)));
  CodeSnippet snippet;
  const AuthType type = prepared.tab.auth.type;
  if (type == AuthType::None || type == AuthType::Inherit) {
    snippet.auth_source = "No Auth";
  } else if (prepared.auth_source == "Request") {
    snippet.auth_source = prepared.auth_scheme;
  } else {
    snippet.auth_source = fmt::format("{} (from {})", prepared.auth_scheme, prepared.auth_source);
  }
  snippet.curl = build_curl_command(prepared);
  snippet.unresolved_variables = std::move(prepared.unresolved_variables);
  snippet.network_source = std::move(prepared.network_source);
  snippet.auth_warning = std::move(prepared.auth_warning);
  return snippet;
}

}  // namespace corvanite::pipeline
