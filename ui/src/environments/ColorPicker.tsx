import { For, Show } from "solid-js";
import { X } from "lucide-solid";
import { CUSTOM_COLOR_START, ENVIRONMENT_COLORS } from "./environment_texts";

/** The environment's colour: six named swatches, a custom colour, and "No color" while
 *  one is set. Arrow keys move between the swatches. */
export function ColorPicker(props: { color: string | null; onChange: (color: string | null) => void }) {
  const current = () => props.color?.toLowerCase() ?? null;
  const isNamed = () => ENVIRONMENT_COLORS.some((c) => c.hex === current());
  const custom = () => (current() && !isNamed() ? current()! : null);
  const onKeyDown = (e: KeyboardEvent) => {
    if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(e.key)) return;
    const radios = [...(e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="radio"]')];
    const at = radios.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    e.preventDefault();
    const step = e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 1;
    radios[(at + step + radios.length) % radios.length].focus();
  };
  return (
    <div class="flex items-center gap-3">
      <span class="text-sm font-medium text-secondary" id="environment-color-label">
        Color
      </span>
      <div role="radiogroup" aria-label="Environment color" class="flex items-center gap-2" onKeyDown={onKeyDown}>
        <For each={ENVIRONMENT_COLORS}>
          {(c) => (
            <button
              role="radio"
              aria-checked={current() === c.hex}
              aria-label={c.name}
              title={c.name}
              tabIndex={current() === c.hex || (!current() && c === ENVIRONMENT_COLORS[0]) ? 0 : -1}
              class="swatch"
              style={{ background: c.hex }}
              onClick={() => props.onChange(c.hex)}
            />
          )}
        </For>
        <label
          role="radio"
          aria-checked={custom() !== null}
          aria-label="Custom color"
          title="Custom color"
          tabIndex={custom() ? 0 : -1}
          class="swatch relative overflow-hidden"
          classList={{ "swatch-rainbow": !custom() }}
          style={custom() ? { background: custom()! } : undefined}
          onKeyDown={(e) => {
            if (e.key === " " || e.key === "Enter") {
              e.preventDefault();
              (e.currentTarget.querySelector("input") as HTMLInputElement).click();
            }
          }}
        >
          <input
            type="color"
            tabIndex={-1}
            class="absolute inset-0 cursor-pointer opacity-0"
            value={custom() ?? current() ?? CUSTOM_COLOR_START}
            onInput={(e) => props.onChange(e.currentTarget.value)}
          />
        </label>
      </div>
      <Show when={current()}>
        <button class="btn btn-sm" onClick={() => props.onChange(null)}>
          <X size={12} /> No color
        </button>
      </Show>
    </div>
  );
}
