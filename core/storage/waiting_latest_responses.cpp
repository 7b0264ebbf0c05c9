/*
 * Joins a response's two ids into one registry key, so that adding a response and looking it up
 * agree on where it is.
 */
#include "core/storage/waiting_latest_responses.h"

#include <utility>

namespace corvanite {

std::string latest_response_key(std::string_view collection_id, std::string_view request_id) {
  return waiting_pair_key(collection_id, request_id);
}

WaitingLatestResponses::Mark list_waiting_latest_response(const std::shared_ptr<WaitingLatestResponses>& registry,
                                                          std::shared_ptr<const WaitingLatestResponse> response) {
  if (!response) return {};
  // Built in a statement of its own, before `response` is moved: argument order is unspecified, so
  // inside the call the pointer could already be empty.
  std::string key = latest_response_key(response->collection_id, response->request_id);
  return WaitingLatestResponses::add(registry, std::move(key), std::move(response));
}

}  // namespace corvanite
