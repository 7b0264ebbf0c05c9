#pragma once
// An OpenAPI 3 or Swagger 2 document read as one collection: one request per operation,
// in folders by first tag, every URL written against `{{baseUrl}}`, parameters as query
// rows, header rows and collection variables with example values, bodies from the
// document's examples and schemas, and its security as authentication. It never fails:
// what cannot be used is left out, some of it with a warning.

#include <string>

#include "core/transfer/openapi/openapi_examples.h"
#include "core/reader/value.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! The collection and the warnings; `format` is `openapi`.
ParsedImport import_openapi(const reader::Value& document);

//! The example text of a (resolved) parameter: its `example`, its first `examples` entry's
//! `value`, or the `default`, `example` or first `enum` value of its schema (of the
//! parameter itself in Swagger 2 style); empty when there is none. Nothing is invented.
std::string parameter_example_text(const mock_chaos::OpenapiDocument& document, const reader::Value& parameter);

}  // namespace corvanite::transfer
