/*
 * Helpers over the shared value model: lookups fall back to an empty string instead of failing,
 * and the two larger helpers delegate the real work to the JSON writers and to the mock example
 * builder.
 */
#include "core/transfer/import_values.h"

#include "core/jsonpath/value_text.h"
#include "core/reader/pretty_json_writer.h"

namespace corvanite::transfer {

std::string json_get_str(const reader::Value& value, std::string_view key) {
  const reader::Value* v = object_member(value, key);
  return v && v->is_string() ? v->text : std::string();
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The pretty writer is fed JSON text, so the value tree is made compact first.
std::string pretty_json_text(const reader::Value& value) {
  reader::PrettyJsonWriter writer;
  writer.compact_value(jsonpath::compact_json(value));
  return writer.take();
}

reader::Value example_from_schema(const mock_chaos::OpenapiDocument& document, const reader::Value& schema) {
  std::vector<std::string> refs;
  // New for each call, so one schema's example cannot use up another's budget.
  mock_chaos::ExampleBudget budget;
  return mock_chaos::schema_example_value(document, {}, schema, std::nullopt, 0, refs, budget);
}

}  // namespace corvanite::transfer
