#pragma once
// The HTTP Request node: `execute_flow_http_node` sends a saved collection request, or a
// request made from the node's own fields, along the ordinary send road (scripts, auth,
// templates, history, recent executions), with the flow context and the node's input as
// the JSON variables of its templates, and turns the response into the object later
// nodes read under the node's key. A failed send, or a 4xx / 5xx status or a failed test
// when the node is set so, fails the node: out along its "error" wire when it has one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/http/execution_result.h"
#include "core/runner/flow/flow_node_run.h"

namespace corvanite {

//! Bytes of a body that is parsed as JSON at most; longer bodies are text.
inline constexpr std::size_t kFlowJsonBodyBytes = 8u * 1024 * 1024;
//! Bytes of a body that is carried as text at most.
inline constexpr std::size_t kFlowTextBodyBytes = 1024u * 1024;
//! Bodies longer than this are parsed on the blocking pool.
inline constexpr std::size_t kFlowBodyParsedInlineBytes = 256u * 1024;

//! The node's outcome. `iterations` are the indices of the enclosing For Each bodies from
//! the outermost, joined by "." (empty outside a loop); they end the execution id
//! "flow:<run>:<node>:<iterations>".
boost::asio::awaitable<NodeOutcome> execute_flow_http_node(std::shared_ptr<const FlowRun> run, const FlowNode& node,
                                                           const FlowHttpConfig& config, nlohmann::ordered_json input,
                                                           std::string iterations, FlowContext snapshot);

//! The failed outcome of the node: `response` (when a response came back) with "error"
//! last, routed along the node's "error" wire when the document has one.
NodeOutcome fail_http_node(const std::vector<FlowEdge>& edges, std::string_view node_id, std::string message,
                           nlohmann::ordered_json input, std::optional<nlohmann::ordered_json> response);

//! The "body" of the output: the parsed JSON value when the body is JSON (its content type
//! says so, or it starts with "{" or "[") and at most kFlowJsonBodyBytes, else at most
//! kFlowTextBodyBytes of it as lossy UTF-8.
nlohmann::ordered_json flow_response_body(std::string_view content_type, std::string_view body);

//! The output object of a response, in its fixed member order.
nlohmann::ordered_json flow_response_output(const HttpExecutionResult& result, nlohmann::ordered_json body);

//! The output as the run's record keeps it, masked as the send's other stored copies
//! are: the URL as its history row holds it, and every text (header values but the
//! cookies set, the body's keys and values, the warnings) with the send's long secrets
//! masked. None when that is `response` as it is (no mask came with the send, or it
//! changes nothing there), so that the output is not copied for nothing.
std::optional<nlohmann::ordered_json> flow_stored_response_output(const nlohmann::ordered_json& response,
                                                                  const HttpExecutionResult& result);

//! "<status> <text> · <ms> ms", and " · <passed>/<total> tests" when there are tests.
std::string flow_response_detail(const HttpExecutionResult& result);

}  // namespace corvanite
