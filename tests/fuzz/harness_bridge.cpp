// The bridge: one command frame as the headless server's session reads it, and its one
// pass into the argument tree held to the frame the JSON document gives.

#include <cstdio>
#include <cstdlib>

#include "desktop/headless/bridge_call_frame.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/bridge_frame_text.h"

CORVANITE_FUZZ_TARGET(bridge_call_frame, 1 << 20) {
  using namespace corvanite;
  if (!desktop::read_bridge_call_frame(input)) (void)desktop::call_id_behind_lone_surrogates(input);
  const desktop::OnePassCallFrame one_pass = desktop::read_bridge_call_frame_in_one_pass(input);
  if (one_pass.declined) return;
  const std::string read = testing_support::bridge_frame_text(one_pass.frame);
  const std::string document =
      testing_support::bridge_frame_text(desktop::read_bridge_call_frame_through_document(input));
  if (read != document) {
    std::fprintf(stderr, "the one pass and the document disagree:\n  one pass: %s\n  document: %s\n", read.c_str(),
                 document.c_str());
    std::abort();
  }
}
