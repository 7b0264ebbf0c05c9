#pragma once
// Loading a GraphQL tab's schema: the standard introspection query sent to the tab's
// endpoint through the ordinary request preparation and the HTTP engine (so the tab's
// headers, auth, variables and network settings apply), or an SDL file on disk. A loaded
// schema goes into the engine's schema cache under the key the reply carries; validation
// and completion find it there.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/protocols/protocol_context.h"
#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/protocols/graphql/schema/schema_info.h"

namespace corvanite {

//! The introspection query, sent as operation `IntrospectionQuery`: the root type names,
//! every type with its fields (deprecated ones too), arguments, input fields, interfaces,
//! enum values and possible types, every directive; type references eight levels deep.
extern const std::string_view kIntrospectionQuery;

//! The largest introspection answer that is read: 64 MiB, as for an SDL file. The JSON
//! of the largest public schemas is about 1 MB; parsing a much larger answer would hold
//! many times its size while the schema is built.
inline constexpr std::uint64_t kMaxIntrospectionAnswerBytes = 64ull * 1024 * 1024;

//! The first 300 bytes of a body as UTF-8 (invalid sequences replaced), trimmed, line feeds
//! as spaces, with "…" when the body is longer: a peek at an answer for an error message.
std::string body_snippet(std::string_view body);

//! Loads the schema the tab's GraphQL settings name and stores it in the engine's schema
//! cache; nothing is stored when loading fails. The tab passed in is not changed.
boost::asio::awaitable<Result<GraphqlSchemaInfo>> fetch_graphql_schema(RequestTabState tab, ProtocolContext engine);

}  // namespace corvanite
