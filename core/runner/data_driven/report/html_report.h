#pragma once
// A stored run as one self-contained HTML page: the status header, eight cards, the
// Requests and Tests tables, and a collapsible block for each of the first 1,000
// iterations. The page carries its own style sheet (light and dark schemes) and loads
// nothing else.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

//! Iteration blocks the page shows at most; the tables cover the whole run.
inline constexpr std::size_t kReportIterationBlocks = 1000;

//! The whole page, ending with its last end tag. Every text from the record is escaped.
std::string render_data_run_html(const DataRunRecord& record);

//! One card appended to `page`: the fixed `label`, then `value` (escaped) in a `b` of
//! class `class_name` (an empty class attribute when none).
void write_report_card(std::string& page, std::string_view label, std::string_view class_name, std::string_view value);

}  // namespace corvanite
