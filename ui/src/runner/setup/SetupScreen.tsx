// The runner's setup: the run order beside a 360 px column with the configuration and the
// run history; one column where the view is narrower than 760 px (a small window).

import { RunConfigForm } from "./RunConfigForm";
import { RunHistory } from "./RunHistory";
import { RunOrderList } from "./RunOrderList";
import { DataDialog } from "./DataDialog";

export function SetupScreen() {
  return (
    <div class="@container h-full overflow-auto p-3" data-testid="runner-setup">
      <div class="grid grid-cols-1 gap-3 @min-[47.5rem]:grid-cols-[minmax(0,1fr)_var(--container-setup-column)]">
        <div class="flex h-[60vh] min-h-55 flex-col @min-[47.5rem]:h-[calc(100vh-140px)]">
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
