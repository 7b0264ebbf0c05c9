import { onMount } from "solid-js";

/** The inline rename field: focused with its text selected; Enter or leaving it commits,
 *  Escape cancels. Key presses and clicks stay inside it. */
export function RenameInput(props: { value: string; commit: (typed: string) => void; cancel: () => void }) {
  let input!: HTMLInputElement;
  let settled = false;
  const finish = (commit: boolean) => {
    if (settled) return;
    settled = true;
    if (commit) props.commit(input.value);
    else props.cancel();
  };
  onMount(() => {
    input.focus();
    input.select();
  });
  return (
    <input
      ref={input}
      class="field !h-6 min-w-0 flex-1 !rounded-md !px-1.5 text-md"
      aria-label="New name"
      value={props.value}
      spellcheck={false}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          finish(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(false);
        }
      }}
      onClick={(e) => e.stopPropagation()}
      onDblClick={(e) => e.stopPropagation()}
      onBlur={() => finish(true)}
    />
  );
}
