/*
 * Turns a GraphQL tab into an HTTP POST request, after checking that there is a query and, if it
 * parses, settling which operation runs. The tab is taken by value and returned changed, so a
 * failure yields only the error and a copy kept by the caller stays as it was.
 */
#include "core/protocols/graphql/request/prepare_graphql_request.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/protocols/graphql/document/graphql_document.h"
#include "core/util/text.h"

namespace corvanite {
namespace {

//! Settles `operation_name`, or fails as the send must.
Result<void> choose_operation(const GraphqlDocument& document, std::string& operation_name) {
  const auto operations = list_graphql_operations(document);
  // A document of fragments alone has nothing to choose from, so a leftover name is dropped and
  // the call succeeds.
  if (operations.empty()) {
    operation_name.clear();
    return {};
  }
  const std::string wanted(trim_unicode_whitespace(operation_name));
  const GraphqlOperationInfo* chosen = nullptr;
  if (!wanted.empty()) {
    auto it = std::find_if(operations.begin(), operations.end(),
                           [&](const GraphqlOperationInfo& op) { return op.name && *op.name == wanted; });
    if (it != operations.end()) chosen = &*it;
  }
  // A lone operation is taken even when the wanted name does not match: with `Old` wanted and only
  // `New` in the document, `New` runs. With two or more, a blank or unknown name is an error.
  if (chosen == nullptr && operations.size() == 1) chosen = &operations.front();
  if (chosen == nullptr) {
    std::string message =
        fmt::format("The document has {} operations; pick the one to run in the Operation menu", operations.size());
    if (!wanted.empty()) message += fmt::format(" (there is no operation named \"{}\")", wanted);
    message += '.';
    return make_error(CoreErrorKind::InvalidConfig, std::move(message));
  }
  if (chosen->kind == GraphqlOperationKind::Subscription) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "This operation is a subscription: click Subscribe to run it over WebSocket.");
  }
  // An anonymous operation leaves the name empty.
  operation_name = chosen->name.value_or("");
  return {};
}

}  // namespace

Result<RequestTabState> prepare_graphql_request(RequestTabState tab) {
  if (trim_unicode_whitespace(tab.body).empty()) {
    return make_error(CoreErrorKind::InvalidConfig, "Write a query first, e.g. { __typename }");
  }
  if (auto document = parse_graphql_document(tab.body)) {
    CORV_TRY(choose_operation(*document, tab.graphql.operation_name));
  }
  tab.protocol = RequestProtocol::Http;
  tab.method = HttpMethod::Post;
  tab.body_mode = BodyMode::Graphql;
  // A disabled row does not count, and keys are compared trimmed and lower-cased, so ` ACCEPT ` is
  // recognised.
  const bool has_accept = std::any_of(tab.headers.begin(), tab.headers.end(), [](const KeyValueRow& row) {
    return row.enabled && ascii_lower(trim_unicode_whitespace(row.key)) == "accept";
  });
  if (!has_accept) {
    tab.headers.push_back({"", "Accept", "application/graphql-response+json, application/json", "", true});
  }
  return tab;
}

}  // namespace corvanite
