// corvanite-script-host: runs script phases for the engine that started it. It reads
// RunScript frames on its standard input and answers each with a ScriptDone frame on its
// standard output (core/scripting/script_host_protocol.h), one run at a time, until its
// input ends, its parent dies, or a run leaves it unfit for another. Every run gets a new
// global in the one context the host keeps for its life. While a run goes on, the
// requests its script sends go out as HostCall frames and come back answered as HostReply
// frames. A RunRouteScript frame runs a mock route script instead, answered by a
// RouteScriptDone frame.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <js/Initialization.h>

#include "core/scripting/script_host_protocol.h"
#include "script_host/route_sandbox.h"
#include "script_host/sandbox_engine.h"
#include "script_host/sandbox_runtime.h"

int main() {
  using namespace corvanite;
  // The host never outlives the engine that started it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  signal(SIGPIPE, SIG_IGN);
  if (!JS_Init()) {
    std::fprintf(stderr, "corvanite-script-host: the JavaScript engine did not initialise\n");
    return 70;
  }
  int status = 0;
  std::string engine_failure;
  auto engine = script_host::SandboxEngine::create(engine_failure);
  for (;;) {
    auto frame = read_script_host_frame(0);
    if (!frame) break;  // the engine closed its end
    if (frame->type == ScriptHostMessage::RunRouteScript) {
      auto route_run = reader::read_json_text<RouteScriptRun>(frame->payload, reader::ReadMode::Command);
      if (!route_run) {
        std::fprintf(stderr, "corvanite-script-host: the route script run did not read: %s\n",
                     route_run.error().message.c_str());
        status = 3;
        break;
      }
      const RouteScriptHostReply reply = script_host::run_route_sandbox(*route_run, engine.get(), engine_failure);
      if (!write_script_host_frame(1, ScriptHostMessage::RouteScriptDone, reader::to_json_text(reply))) break;
      if (!reply.host_reusable) break;
      if (engine) engine->prepare_next_run();
      continue;
    }
    if (frame->type != ScriptHostMessage::RunScript) {
      std::fprintf(stderr, "corvanite-script-host: unexpected message type %d\n", static_cast<int>(frame->type));
      status = 2;
      break;
    }
    auto run = read_run_script_payload(frame->payload);
    if (!run) {
      std::fprintf(stderr, "corvanite-script-host: the script input did not read: %s\n", run.error().message.c_str());
      status = 3;
      break;
    }
    const ScriptHostReply reply = script_host::run_sandbox(run->input, run->response_body, engine.get(), engine_failure);
    if (!write_script_host_frame(1, ScriptHostMessage::ScriptDone, reader::to_json_text(reply))) break;
    if (!reply.host_reusable) break;
    // While the engine's side works on the answer: earlier runs' garbage is collected when
    // it has grown enough, and the next run's global made.
    if (engine) engine->prepare_next_run();
  }
  engine.reset();
  JS_ShutDown();
  return status;
}
