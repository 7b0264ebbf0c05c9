// The Mock Servers view: the selected server's page, or the page that creates one.

import { onMount, Show } from "solid-js";
import { EmptyNote } from "../ui/EmptyNote";
import { MockCreatePage } from "./MockCreatePage";
import { MockServerPage } from "./MockServerPage";
import { loadRoutes, mockState, selectedServer } from "./mock_store";

export default function MockView() {
  onMount(() => {
    const id = mockState.selectedId;
    if (id !== null && !mockState.routes[id]) void loadRoutes(id);
  });
  return (
    <Show when={mockState.loaded || mockState.servers.length} fallback={<EmptyNote testId="mock-loading">Loading mock servers…</EmptyNote>}>
      <Show when={!mockState.creating && selectedServer()} fallback={<div class="h-full overflow-auto"><MockCreatePage /></div>}>
        {(server) => <MockServerPage server={server()} />}
      </Show>
    </Show>
  );
}

export { DelayPicker } from "../ui/DelayPicker";
export { Field } from "../ui/Field";
