import { createSignal, onMount } from "solid-js";
import { createEnvironment } from "./environment_actions";

/** "New Environment": a name (starting as "Production"), Cancel and Create. */
export function NewEnvironmentForm(props: { onClose: () => void }) {
  const [name, setName] = createSignal("Production");
  let input!: HTMLInputElement;
  onMount(() => {
    input.focus();
    input.select();
  });
  const create = () => {
    const chosen = name().trim();
    if (!chosen) return;
    props.onClose();
    void createEnvironment(chosen);
  };
  return (
    <form
      class="flex flex-col gap-2 border-b border-subtle px-3 py-3"
      aria-label="New Environment"
      data-testid="new-environment-form"
      onSubmit={(e) => {
        e.preventDefault();
        create();
      }}
    >
      <span class="text-xs font-semibold uppercase tracking-wide text-secondary">New Environment</span>
      <input
        ref={input}
        class="field !h-8 text-md"
        value={name()}
        placeholder="Environment Name (e.g. Production)"
        aria-label="Environment Name (e.g. Production)"
        onInput={(e) => setName(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") props.onClose();
        }}
      />
      <div class="flex justify-end gap-2">
        <button type="button" class="btn btn-sm" onClick={() => props.onClose()}>
          Cancel
        </button>
        <button type="submit" class="btn btn-sm btn-primary" disabled={!name().trim()}>
          Create
        </button>
      </div>
    </form>
  );
}
