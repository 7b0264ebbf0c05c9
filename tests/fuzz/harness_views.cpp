// Views of answer bodies (the large-body view of JSON and XML, the diff's body
// preparation, the body toggles' sites and stripping), the layout of JSON request bodies,
// and data-run datasets.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/processing/body_toggles/json_toggles.h"
#include "core/processing/body_toggles/markup_toggles.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/body_toggles/yaml_toggles.h"
#include "core/processing/diff/prepare_body.h"
#include "core/processing/json_format/reindent_json.h"
#include "core/processing/large_body/json_check.h"
#include "core/processing/large_body/pretty_bound.h"
#include "core/processing/large_body/view_build.h"
#include "core/processing/large_body/xml_pretty.h"
#include "core/runner/data_driven/dataset.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;

//! The one folder the view targets write their (self-removing) view files in.
const std::filesystem::path& views_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvanite-fuzz-views-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

//! Every other site's path, as a user who unticked half of the checkboxes.
std::vector<std::string> every_other_path(const std::vector<body_toggles::ToggleSite>& sites) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < sites.size(); i += 2) paths.push_back(sites[i].path);
  return paths;
}

}  // namespace

CORVANITE_FUZZ_TARGET(large_body_json, 1 << 20) {
  (void)check_json_text(input);
  (void)format_view_text(views_folder(), "fuzz-json", input, "application/json");
}

CORVANITE_FUZZ_TARGET(xml_pretty, 1 << 16) {
  if (auto pretty = pretty_print_xml(input, max_pretty_bytes(input.size()))) (void)find_xml_folds(*pretty);
}

namespace {

//! A body is laid out within its budget or comes back as written (a valid one saying why),
//! and the check that lays nothing out says what the layout's validation says.
void check_json_body_layout(const std::string& body) {
  const FormattedBody layout = reindent_json_text(body);
  if (layout.text.size() > layout_budget(body.size()) && layout.text != body) {
    std::fprintf(stderr, "a body of %zu bytes laid out in %zu\n", body.size(), layout.text.size());
    std::abort();
  }
  if (is_valid_json_body(body) != layout.valid_json) {
    std::fprintf(stderr, "the check and the layout disagree on validity\n");
    std::abort();
  }
  // A valid body comes back laid out, or as written saying why.
  if (layout.valid_json && layout.error && (layout.text != body || *layout.error != layout_left_out_text(body.size()))) {
    std::fprintf(stderr, "a valid body with an error of its layout's own\n");
    std::abort();
  }
}

}  // namespace

// At any depth the `%nest` form reaches, and with the brackets closed or left open: the
// body's first half holds a nested body's openers without their closers.
CORVANITE_FUZZ_TARGET(json_body_layout, 1 << 16) {
  const std::string body = fuzz::expand_nesting(input);
  check_json_body_layout(body);
  check_json_body_layout(body.substr(0, body.size() / 2));
}

CORVANITE_FUZZ_TARGET(diff_body, 1 << 20) {
  (void)prepare_diff_body("fuzz", input, "application/json; charset=utf-8");
  (void)prepare_diff_body("fuzz", input, "text/plain");
}

CORVANITE_FUZZ_TARGET(body_toggles, 1 << 16) {
  using namespace body_toggles;
  if (auto sites = json_toggle_sites(input)) (void)strip_disabled_paths(input, ToggleLanguage::Json, every_other_path(*sites));
  (void)strip_disabled_paths(input, ToggleLanguage::Yaml, every_other_path(yaml_toggle_sites(input)));
  (void)strip_disabled_paths(input, ToggleLanguage::Xml, every_other_path(scan_markup_elements(input, MarkupMode::Xml)));
  (void)strip_disabled_paths(input, ToggleLanguage::Html, every_other_path(scan_markup_elements(input, MarkupMode::Html)));
}

CORVANITE_FUZZ_TARGET(dataset_csv, 1 << 20) { (void)parse_dataset(input, DatasetFormat::Csv, "fuzz.csv"); }

CORVANITE_FUZZ_TARGET(dataset_json, 1 << 20) { (void)parse_dataset(input, DatasetFormat::Json, "fuzz.json"); }
