import { Match, Switch } from "solid-js";
import { PlugZap } from "lucide-solid";
import { engineState } from "../workbench/engine_store";
import { Spinner } from "../ui/Spinner";

/** Fills the workspace until the engine has answered: what the page waits for, or what
 *  is missing when no engine can be reached (no bridge, or a refused token). */
export function EngineMissingNote() {
  return (
    <div class="flex h-full flex-col items-center justify-center gap-3 p-6 text-center text-secondary" data-testid="engine-missing">
      <Switch>
        <Match when={engineState.reach === "unreachable"}>
          <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary">
            <PlugZap size={20} class="text-muted" />
          </div>
          <p class="text-body text-primary">
            Open the address printed by <code class="rounded bg-tertiary px-1 font-mono text-code">corvanite --serve</code>, with its token
          </p>
          <p class="max-w-md text-sm">This page has no connection to a Corvanite engine, so it has nothing to show.</p>
        </Match>
        <Match when={true}>
          <Spinner size={22} />
          <p class="text-md">Connecting to the Corvanite engine…</p>
        </Match>
      </Switch>
    </div>
  );
}
