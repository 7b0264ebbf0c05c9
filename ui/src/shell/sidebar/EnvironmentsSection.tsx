import { For } from "solid-js";
import { Check } from "lucide-solid";
import { environmentState } from "../../workbench/environment_store";
import { switchEnvironment } from "../../workbench/engine_actions";

export function EnvironmentsSection() {
  return (
    <ul class="py-1">
      <For each={environmentState.environmentDetails}>
        {(env) => (
          <li>
            <button
              class="flex w-full items-center gap-2 px-4 py-2 text-left text-md hover:bg-hover"
              onClick={() => void switchEnvironment(env.id)}
            >
              <span class="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: env.color ?? "var(--text-muted)" }} />
              <span class="min-w-0 flex-1 truncate">{env.name}</span>
              <span class="text-xs text-muted">{env.variables.length} vars</span>
              <span class="w-4">{env.is_active ? <Check size={14} class="text-accent" /> : null}</span>
            </button>
          </li>
        )}
      </For>
    </ul>
  );
}
