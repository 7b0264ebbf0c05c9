#pragma once
// Path templates of mock routes and the anchored regular expressions they become.
//
// A template is a list of segments between "/": a literal ("users"), a named variable
// (":id", or "{id}" anywhere inside a segment: "{name}.json"), one whole segment ("*")
// or, as the last segment only, everything that follows ("**"). Every pattern accepts
// one optional trailing slash. The variable at position i is captured by the group
// named "p" followed by i, so that names may repeat.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

//! The canonical form of a path template: trimmed of Unicode white space, cut before the
//! first "?" or "#", with a "/" in front when it lacks one, and without trailing "/"
//! (but "/" itself). Inner runs of slashes stay. Never fails.
std::string normalize_route_path(std::string_view path);

//! The variable name written after ":" or between braces: only its letters, digits
//! (Unicode alphabetic or numeric), "-" and "_"; "param" when nothing is left.
std::string path_variable_name(std::string_view written);

//! What a template compiles to, before the regular expression is built from `text`.
struct MockPathPattern {
  std::string text;  //!< "^/users/(?P<p0>[^/]+)/?$"
  std::vector<std::string> variable_names;
  std::uint32_t literal_segments = 0;
  std::uint32_t wildcard_segments = 0;
  bool catch_all = false;  //!< the template ends with "**"
  //! The literal text every matching path begins with: the template's leading literal
  //! segments ("/users" for "/users/:id", "/r/7" for "/r/7"), and the literal start of a
  //! segment with a "{name}" piece; empty when the template begins with a variable.
  std::string literal_prefix;
  //! The first segment when it is wholly literal ("users" for "/users/:id"): every path
  //! the template takes has it as its own first segment. Nothing when the template starts
  //! with a variable, a wildcard or a "{name}" piece, or has no segment.
  std::optional<std::string> first_literal_segment;
  //! The second segment when it and the first are wholly literal ("4996" for
  //! "/r/4996/:x"): every path the template takes has it as its own second segment.
  std::optional<std::string> second_literal_segment;
  //! When every segment is literal text of visible ASCII ("/r/7"; "/" for no segment): the
  //! one path the pattern takes besides that path with one "/" more, so that a path is
  //! matched by comparing it.
  std::optional<std::string> exact_path;
};

//! The pattern of a template; InvalidConfig naming `path` as given for a "**" that is not
//! the last segment and for a "{" without a closing "}". Segments are checked left to right.
Result<MockPathPattern> mock_path_pattern(std::string_view path);

}  // namespace corvanite
