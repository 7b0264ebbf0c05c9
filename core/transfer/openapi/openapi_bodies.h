#pragma once
// The body of a request made from an OpenAPI operation: from the OpenAPI 3 `requestBody`
// and its media types, or from a Swagger 2 `body` parameter or `formData` parameters.
// Raw bodies get a matching Content-Type header row; form bodies and binary ones none.

#include <optional>
#include <string>
#include <vector>

#include "core/transfer/openapi/openapi_examples.h"
#include "core/models/request_tab.h"

namespace corvanite::transfer {

//! One form field from a schema property or a Swagger 2 `formData` parameter.
struct SchemaField {
  std::string name;
  std::string value;
  bool is_file = false;
};

//! A raw JSON body built from the (resolved) parameter's `schema`, and a Content-Type:
//! application/json row; nothing without a schema.
void apply_swagger_body_parameter(RequestTabState& request, const mock_chaos::OpenapiDocument& document,
                                  const reader::Value& parameter);

//! A multipart body when a field is a file or the operation's `consumes` lists
//! "multipart/form-data" exactly; a url-encoded one otherwise.
void apply_form_data_parameters(RequestTabState& request, const reader::Value& operation,
                                const std::vector<SchemaField>& fields);

//! The body of the operation's `requestBody`, from the first JSON media type, else the
//! exact form type, else a multipart one, else the first media type of all.
void apply_request_body(RequestTabState& request, const mock_chaos::OpenapiDocument& document,
                        const reader::Value& operation);

//! The example of a media type object: its `example`, the `value` of its first
//! `examples` entry, or the example of its `schema`; none when there is nothing.
std::optional<reader::Value> openapi_media_example(const mock_chaos::OpenapiDocument& document,
                                                   const reader::Value& media_type);

//! One field per own property of the schema, in order; binary and file properties are
//! file fields with an empty value.
std::vector<SchemaField> form_fields_from_schema(const mock_chaos::OpenapiDocument& document,
                                                 const reader::Value& schema);

}  // namespace corvanite::transfer
