#pragma once
// An OpenAPI `security` requirement turned into the authentication of a collection or a
// request, with `{{variable}}` placeholders wherever a secret or an account goes and the
// matching collection variables, so that the user fills them in one place.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/models/auth_config.h"
#include "core/transfer/openapi/openapi_examples.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The collection variables an import makes, in order, each key once: the first that
//! claims a key keeps it.
class ImportVariables {
 public:
  //! False (and nothing added) when the key is taken.
  bool add(Variable variable);
  bool contains(std::string_view key) const { return keys_.contains(std::string(key)); }
  const std::vector<Variable>& list() const { return list_; }
  std::vector<Variable> take() { return std::move(list_); }

 private:
  std::vector<Variable> list_;
  std::unordered_set<std::string> keys_;
};

//! The authentication that the first scheme of the first requirement of `security` maps
//! to, or none (no requirement, an empty one, a scheme the document does not define, or one
//! that cannot be mapped: the last two with a warning).
std::optional<AuthConfig> openapi_security_to_auth(const mock_chaos::OpenapiDocument& document,
                                                   const reader::Value& security, ImportVariables& variables,
                                                   std::vector<std::string>& warnings);

//! An empty, enabled variable "Used by the <scheme> security scheme", unless the key is taken.
void add_scheme_variable(ImportVariables& variables, std::string_view scheme, std::string_view key, bool secret);

//! The text of each value (a string as it is, others as compact JSON), joined by blanks.
std::string join_json_texts(const std::vector<reader::Value>& values);

}  // namespace corvanite::transfer
