#include "core/reader/document_reader.h"

#include <fmt/core.h>

namespace corvanite::reader {

DocumentError yaml_document_error(const ReadFailure& failure) {
  DocumentError out;
  out.message = failure.message;
  const bool placed = failure.pos.line != 0;
  if (placed) {
    out.line = failure.pos.line;
    out.column = failure.pos.column;
  }
  if (failure.place == FailurePlace::MessageOnly) return out;
  if (failure.place == FailurePlace::PathAndPosition && !failure.path.empty()) {
    out.message = fmt::format("{}: {}", failure.path, out.message);
  }
  if (placed && !(failure.pos.line == 1 && failure.pos.column == 1)) {
    out.message += fmt::format(" at line {} column {}", failure.pos.line, failure.pos.column);
  }
  return out;
}

DocumentError toml_document_error(const ReadFailure& failure) {
  DocumentError out;
  out.message = failure.message;
  if (failure.pos.line != 0) {
    out.line = failure.pos.line;
    out.column = failure.pos.column;
  }
  return out;
}

DocumentError toml_document_error(std::string_view text, const TomlError& error) {
  TomlErrorPosition p = toml_error_position(text, error);
  return {std::move(p.message), p.line, p.column};
}

YamlReadState yaml_read_state(const YamlDocument& doc) {
  YamlReadState state;
  state.depth_left = kYamlDepthBudget;
  state.alias_limit = 100 * doc.event_count();
  state.load_error = doc.load_error() ? &*doc.load_error() : nullptr;
  state.root = doc.root();
  return state;
}

}  // namespace corvanite::reader
