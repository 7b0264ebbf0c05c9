#pragma once
// What a GraphQL subscription server says when things go wrong, as one-line texts for
// people: the close frame of the connection (with the close codes that the
// GraphQL-over-WebSocket protocols define) and the GraphQL error value of `error` and
// `connection_error` messages or of a result's `errors` member.

#include <cstdint>
#include <optional>
#include <string>

#include "core/reader/value.h"

namespace corvanite {

//! The code and reason of a WebSocket close frame.
struct GraphqlCloseFrame {
  std::uint16_t code = 0;
  std::string reason;
  bool operator==(const GraphqlCloseFrame&) const = default;
};

//! "no close code" without a frame; else the code, its name (" forbidden") for the
//! protocols' 44xx codes, and ": <reason>" when the reason is not empty.
std::string describe_graphql_close(const std::optional<GraphqlCloseFrame>& frame);

//! A string itself; an array one text per element joined with "; " (an object element by
//! its string `message`, any other element as compact JSON); an object by its string
//! `message`, else as compact JSON; null, booleans and numbers as compact JSON.
std::string describe_graphql_errors(const reader::Value& errors);

}  // namespace corvanite
