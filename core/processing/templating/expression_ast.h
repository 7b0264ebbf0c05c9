#pragma once
// The parse tree of a template expression, shared by the parser and the evaluator.
// Nodes live in one flat vector; a node refers to its children by index.

#include <cstdint>
#include <string>
#include <vector>

#include "core/processing/templating/expression_value.h"

namespace corvanite::expr {

enum class Op : std::uint8_t {
  Literal, Name, ListLit, TupleLit, DictLit, Attr, Index, Neg, Pos, Not, And, Or,
  Add, Sub, Mul, Div, FloorDiv, Mod, Pow, Concat, Compare, Cond, Filter, Test, Call,
  Slice,  //!< kids: subject, start, stop, step (a none literal where a part is left out)
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge, In, NotIn };

struct Node {
  Op op = Op::Literal;
  Value literal;                    //!< Literal
  std::string name;                 //!< Name, Attr (the attribute), Filter/Test (the filter or test)
  std::vector<std::uint32_t> kids;  //!< operands; for Filter/Test/Call the subject or callee first
  std::vector<std::string> keywords;  //!< Filter/Test/Call: per argument after the first, "" when positional
  std::vector<CompareOp> compares;  //!< Compare: one per operand after the first
  bool negated = false;             //!< Test written `is not`
  bool has_else = false;            //!< Cond with an `else` branch
};

}  // namespace corvanite::expr
