// The runner's setup: the run order beside a 360 px column with the configuration and the
// run history; one column at 960 px or less.

import { RunConfigForm } from "./RunConfigForm";
import { RunHistory } from "./RunHistory";
import { RunOrderList } from "./RunOrderList";
import { DataDialog } from "./DataDialog";

export function SetupScreen() {
  return (
    <div class="h-full overflow-auto p-3" data-testid="runner-setup">
      <div class="runner-setup-grid grid gap-3 max-[960px]:grid-cols-1" style={{ "grid-template-columns": "minmax(0, 1fr) 360px" }}>
        <div class="flex min-h-[220px] flex-col max-[960px]:max-h-[60vh]" style={{ height: "calc(100vh - 140px)" }}>
          <RunOrderList />
        </div>
        <div class="flex min-w-0 flex-col gap-3">
          <RunConfigForm />
          <RunHistory />
        </div>
      </div>
      <DataDialog />
    </div>
  );
}
