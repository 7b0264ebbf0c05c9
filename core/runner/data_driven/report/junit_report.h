#pragma once
// A stored run as a JUnit XML report for continuous-integration tools: one test suite per
// executed request of every kept iteration, the run's totals on the root element.

#include <string>

#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

//! The whole document, ending with a line feed. Every text from the record is escaped.
std::string render_data_run_junit(const DataRunRecord& record);

}  // namespace corvanite
