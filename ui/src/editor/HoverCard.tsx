import { createSignal, Match, Show, Switch } from "solid-js";
import { Check, Eye, EyeOff } from "lucide-solid";
import { setActiveEnvironmentVariable } from "../environments/environment_actions";
import { activeEnvironment } from "../environments/environment_store";
import { classifyRef } from "./template_refs";
import { dynamicValueEntry } from "./dynamic_values";

/** What a `{{name}}` reference will become, with a way to give it a value. The kind is
 *  read from the store each time, so a newly added variable turns the card over. */
export function HoverCard(props: { name: string }) {
  const env = () => activeEnvironment();
  const kind = () => classifyRef(props.name, env());
  const variable = () => env()?.variables.find((v) => v.enabled && v.key.trim() === props.name);
  const [draft, setDraft] = createSignal<string | null>(null);
  const [state, setState] = createSignal<"idle" | "saving" | "saved">("idle");
  const [reveal, setReveal] = createSignal(false);
  const text = () => draft() ?? variable()?.value ?? "";
  const save = async () => {
    setState("saving");
    const ok = await setActiveEnvironmentVariable(props.name, text());
    setState(ok ? "saved" : "idle");
    if (ok) setDraft(null);
  };
  const input = (label: string, placeholder?: string, secret = false) => (
    <input
      class="field !h-8 min-w-0 flex-1 font-mono text-sm"
      type={secret && !reveal() ? "password" : "text"}
      aria-label={label}
      placeholder={placeholder}
      value={text()}
      onInput={(e) => {
        setDraft(e.currentTarget.value);
        setState("idle");
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") void save();
      }}
    />
  );
  return (
    <div class="w-75 space-y-2 rounded-xl border border-strong bg-elevated p-3 text-sm text-primary shadow-popover" data-testid="hover-card">
      <Switch>
        <Match when={kind() === "environment"}>
          <div class="flex items-center gap-1.5 text-secondary">
            <span class="h-2 w-2 rounded-full" style={{ background: env()?.color ?? "var(--text-muted)" }} />
            Environment · {env()?.name}
            <Show when={variable()?.is_secret}>
              <span class="pill pill-purple">secret</span>
            </Show>
          </div>
          <div class="font-mono font-semibold">{props.name}</div>
          <div class="flex items-center gap-1.5">
            {input(`Value of ${props.name}`, undefined, variable()?.is_secret)}
            <Show when={variable()?.is_secret}>
              <button class="icon-btn" title={reveal() ? "Hide value" : "Show value"} onClick={() => setReveal(!reveal())}>
                <Show when={reveal()} fallback={<Eye size={14} />}>
                  <EyeOff size={14} />
                </Show>
              </button>
            </Show>
            <button class="btn btn-sm" disabled={state() === "saving" || text() === (variable()?.value ?? "")} onClick={() => void save()}>
              <Show when={state() === "saved"} fallback={state() === "saving" ? "Saving…" : "Save"}>
                <Check size={13} /> Saved
              </Show>
            </button>
          </div>
        </Match>
        <Match when={kind() === "unresolved"}>
          <div class="flex items-center gap-2">
            <span class="pill pill-rose">Unresolved</span>
            <span class="font-mono font-semibold">{props.name}</span>
          </div>
          <Show
            when={env()}
            fallback={<p class="text-secondary">Pick an environment in the top bar to give this variable a value.</p>}
          >
            <p class="text-secondary">
              Not defined in <b class="text-primary">{env()!.name}</b>. It is sent as literal text.
            </p>
            <div class="flex items-center gap-1.5">
              {input(`Value for ${props.name}`, "Value")}
              <button class="btn btn-sm" disabled={state() === "saving"} onClick={() => void save()}>
                {state() === "saving" ? "Adding…" : "Add to environment"}
              </button>
            </div>
          </Show>
        </Match>
        <Match when={kind() === "dynamic"}>
          <div class="flex items-center gap-2">
            <span class="pill pill-blue">Dynamic</span>
            <span class="font-mono">{`{{${props.name}}}`}</span>
          </div>
          <p class="text-secondary">{`${dynamicValueEntry(props.name)?.hint ?? "A dynamic value"}. A new value is made on every send.`}</p>
        </Match>
        <Match when={kind() === "expression"}>
          <span class="pill pill-indigo">Expression</span>
          <div class="break-all font-mono">{props.name}</div>
          <p class="text-secondary">Evaluated with the environment's variables when the request is sent.</p>
        </Match>
      </Switch>
    </div>
  );
}
