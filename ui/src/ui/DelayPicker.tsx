import { createSignal, For, Show } from "solid-js";
import { DELAY_MAX_MS, DELAY_PRESETS, delayFromInput, delayOnCustom, isPresetDelay } from "./delay_choice";

/** The network delay as a segmented choice of presets and "Custom" with its own input. */
export function DelayPicker(props: { value: number; onChange: (ms: number) => void }) {
  const [customChosen, setCustomChosen] = createSignal(false);
  const custom = () => customChosen() || !isPresetDelay(props.value);
  const segment = (active: boolean) => ({ "bg-tertiary font-semibold": active });
  return (
    <div class="flex flex-wrap items-center gap-2">
      <div class="inline-flex rounded-lg border border-button p-0.5 text-sm" role="radiogroup" aria-label="Network delay">
        <For each={DELAY_PRESETS}>
          {(preset) => (
            <button
              type="button"
              role="radio"
              aria-checked={!custom() && props.value === preset.ms}
              class="rounded-md px-2.5 py-0.5"
              classList={segment(!custom() && props.value === preset.ms)}
              onClick={() => {
                setCustomChosen(false);
                props.onChange(preset.ms);
              }}
            >
              {preset.label}
            </button>
          )}
        </For>
        <button
          type="button"
          role="radio"
          aria-checked={custom()}
          class="rounded-md px-2.5 py-0.5"
          classList={segment(custom())}
          onClick={() => {
            setCustomChosen(true);
            const next = delayOnCustom(props.value);
            if (next !== props.value) props.onChange(next);
          }}
        >
          Custom
        </button>
      </div>
      <Show when={custom()}>
        <span class="flex items-center gap-1 text-sm">
          <input
            type="number"
            class="field !w-24"
            min="0"
            max={DELAY_MAX_MS}
            aria-label="Custom delay in ms"
            value={props.value}
            onChange={(e) => {
              const ms = delayFromInput(e.currentTarget.value);
              e.currentTarget.value = String(ms);
              props.onChange(ms);
            }}
          />
          ms
        </span>
      </Show>
    </div>
  );
}
