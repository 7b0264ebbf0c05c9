// The bridge: one command frame as the headless server's session reads it.

#include "desktop/headless/bridge_call_frame.h"
#include "tests/fuzz/fuzz_target.h"

CORVANITE_FUZZ_TARGET(bridge_call_frame, 1 << 20) { (void)corvanite::desktop::read_bridge_call_frame(input); }
