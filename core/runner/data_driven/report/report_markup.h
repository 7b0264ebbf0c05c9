#pragma once
// What the JUnit XML and the HTML run reports share beside the escaping of every text
// taken from a run (core/util/html_escape.h): the title of an iteration, the request a
// step belongs to, and the duration and size texts of the page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

//! "Iteration N" (index + 1), followed by " (label)" unless the label is that text.
std::string iteration_title(std::uint32_t index, std::string_view label);

//! The request of a step: the run order's entry at its column, or "Request" without a
//! method when the column lies outside the run order.
struct StepRequest {
  std::string_view name;
  std::string_view method;
  const DataRunColumn* column = nullptr;  //!< none outside the run order
};
StepRequest step_request(const std::vector<DataRunColumn>& columns, std::uint32_t column);

//! "N ms" below 1000 ms (rounded half away from zero; negative or not a number: "0 ms"),
//! else seconds with two decimals ("1.00 s").
std::string format_report_duration(double milliseconds);
//! "N B" below 1024, else KB below 1048576, else MB, with one decimal.
std::string format_report_size(std::uint64_t bytes);

}  // namespace corvanite
