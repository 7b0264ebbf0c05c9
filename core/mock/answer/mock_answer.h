#pragma once
// The answer of a matched mock route: which response it gives and the response built.
// The choice goes in this order: a response the request asks for by header; else the
// route script, when it calls `respond(...)`; else the first enabled rule that matches;
// else the route's default response. Running the script also applies the shared-state
// changes it asked for (a script that fails changes nothing). The answer is the failure
// answer of a broken script, a response the script built, or a stored response with its
// header values and body rendered as templates; while the lane of route scripts is full,
// a route with a script answers 503 without running it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/condition_match.h"
#include "core/mock/routes/route_match.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

struct MockState;
class RouteScriptLane;

//! What the server knows of the request beyond its view.
struct MockRequestFacts {
  std::string_view row_id;     //!< the call-log row's id, also `request.id`
  std::string_view url;        //!< "http://" + Host (or 127.0.0.1:<port>) + the path and query
  std::string_view raw_query;  //!< the text after "?"
  std::string_view client_ip;  //!< without the port
};

struct MockAnswer {
  std::uint16_t status = 200;
  std::string body;
  std::uint32_t response_delay_ms = 0;
  std::vector<std::string> script_logs;
  std::string response_name;  //!< the call-log row's response label
  std::string note;           //!< the call-log row's note; empty for a plain route

  //! The header rows, in the order they go out.
  const VariablePairs& headers() const { return headers_; }
  //! The rows to change: the head lines of a static answer no longer stand for them.
  VariablePairs& edit_headers() {
    head_rows_ = nullptr;
    return headers_;
  }
  void set_headers(VariablePairs rows) {
    head_rows_ = nullptr;
    headers_ = std::move(rows);
  }
  //! A static answer's rows with their head lines, made when the route compiled
  //! (plain_head_rows, null when it made none); the lines live as long as the compiled route.
  void set_static_headers(const VariablePairs& rows, const std::string* head_rows) {
    headers_ = rows;
    head_rows_ = head_rows;
  }
  //! The head lines of headers() while they are a static answer's, unchanged; else null.
  const std::string* head_rows() const { return head_rows_; }

 private:
  VariablePairs headers_;
  const std::string* head_rows_ = nullptr;
};

//! The longest `X-Corvanite-Mock-Script-Error` value, in characters.
inline constexpr std::size_t kScriptErrorHeaderCharacters = 200;
//! The longest delay of an answer.
inline constexpr std::uint32_t kMaxMockAnswerDelayMs = 60000;

//! Chooses and builds the answer; never fails. The route script (if any) runs on
//! `scripts`, and the caller's coroutine waits for it without holding a thread.
boost::asio::awaitable<MockAnswer> build_mock_answer(MockState& state, const CompiledMockRoute& route,
                                                     const MockRequestFacts& facts, const MockRequestView& view,
                                                     const MockPathParameters& parameters, RouteScriptLane& scripts);

//! The same for a route without a script, in a plain call.
MockAnswer build_unscripted_mock_answer(MockState& state, const CompiledMockRoute& route,
                                        const MockRequestFacts& facts, const MockRequestView& view,
                                        const MockPathParameters& parameters);

//! The answer of one of the route's responses when it is the same for every request (see
//! StaticMockAnswer); nothing when the body or a header value it sends holds a template.
std::optional<StaticMockAnswer> static_mock_answer(const MockRoute& route, const MockResponse& response);

//! How answers and log rows name a response: its name, or its status as "200 OK" when it
//! has none.
std::string mock_response_label(const MockResponse& response);

//! How the call log and the X-Corvanite-Mock-Route header name a route: its name, or
//! "<method> <path>" when it has none.
std::string mock_route_label(const MockRoute& route);

//! The message without control characters (U+0000 to U+001F, U+007F to U+009F), cut to its
//! first kScriptErrorHeaderCharacters characters.
std::string script_error_header_value(std::string_view message);

}  // namespace corvanite
