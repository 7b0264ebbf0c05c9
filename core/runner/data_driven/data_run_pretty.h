#pragma once
// The pretty form of a stored run, as the JSON report writes it: the same keys, order and
// values as the compact form (data_run_json), laid out with two blanks per level, one
// member or element per line, ": " after each key and [] for an empty list. The text is
// the compact text of each part laid out as it streams in, so the two forms differ only
// in white space.

#include <string>
#include <vector>

#include "core/runner/data_driven/data_run_records.h"
#include "core/reader/pretty_json_writer.h"

namespace corvanite {

//! `"rows": [...]` of a record, into an object the writer has open.
void json_pretty_write_data_run_rows_field(reader::PrettyJsonWriter& w, const std::vector<DataRunRow>& rows);
//! `"stats": {...}` of a record.
void json_pretty_write_data_run_stats_field(reader::PrettyJsonWriter& w, const DataRunStats& stats);
//! `"summary": {...}` of a record.
void json_pretty_write_data_run_summary_field(reader::PrettyJsonWriter& w, const DataRunSummary& summary);

//! The whole record, pretty: every field of its table in order, the rows one at a time.
//! No line break after the last brace.
std::string data_run_record_pretty_json(const DataRunRecord& record);

}  // namespace corvanite
