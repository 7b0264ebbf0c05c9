#pragma once
// A parsed RFC 9535 JSONPath query. Callers may inspect it: the streamed walk of large
// views applies the leading segments over raw text and hands the rest to the evaluator.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/reader/value.h"

namespace corvanite::jsonpath {

struct LogicalExpr;

enum class SelectorKind : std::uint8_t { Name, Wildcard, Index, Slice, Filter };

struct Selector {
  SelectorKind kind = SelectorKind::Wildcard;
  std::string name;                  //!< Name: the member name, escapes resolved
  std::int64_t index = 0;            //!< Index
  std::optional<std::int64_t> start; //!< Slice bounds and step, each optional
  std::optional<std::int64_t> end;
  std::optional<std::int64_t> step;
  std::shared_ptr<const LogicalExpr> filter;  //!< Filter: the logical expression after `?`
};

//! A child segment (`.name`, `[...]`) or a descendant segment (`..name`, `..[...]`); a
//! descendant segment's selectors are those of its inner segment.
struct Segment {
  bool descendant = false;
  bool bracketed = false;  //!< written as `[...]` (a list of selectors), not `.name` or `.*`
  std::vector<Selector> selectors;
};

struct Query {
  bool relative = false;  //!< `@` inside a filter; `$` otherwise
  std::vector<Segment> segments;
  //! Only name and index selectors in child segments: selects at most one node.
  bool singular() const;
};

enum class FunctionName : std::uint8_t { Length, Count, Match, Search, Value };
enum class ComparisonOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct FunctionCall;

//! A comparison side or a function argument.
struct Operand {
  enum class Kind : std::uint8_t { Literal, Query, Function, Logical } kind = Kind::Literal;
  reader::Value literal;
  Query query;
  std::shared_ptr<const FunctionCall> function;
  std::shared_ptr<const LogicalExpr> logical;
};

struct FunctionCall {
  FunctionName name = FunctionName::Length;
  std::vector<Operand> args;
};

struct LogicalExpr {
  enum class Kind : std::uint8_t { Or, And, Not, Comparison, Exists, FunctionTest } kind = Kind::Exists;
  std::vector<LogicalExpr> children;  //!< Or, And: two or more; Not: one
  ComparisonOp op = ComparisonOp::Eq;
  std::vector<Operand> sides;         //!< Comparison: left and right; Exists, FunctionTest: the one operand
};

}  // namespace corvanite::jsonpath
