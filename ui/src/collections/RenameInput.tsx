import { onMount, untrack } from "solid-js";

/** The inline rename field: focused with its text selected; Enter or leaving it commits,
 *  Escape cancels. Key presses and clicks stay inside it. It starts from the name it is
 *  given and never rewrites what is typed, even when the list is read again meanwhile. */
export function RenameInput(props: { value: string; commit: (typed: string) => void; cancel: () => void }) {
  let input!: HTMLInputElement;
  let settled = false;
  const finish = (commit: boolean) => {
    if (settled) return;
    settled = true;
    if (commit) props.commit(input.value);
    else props.cancel();
  };
  const initial = untrack(() => props.value);
  onMount(() => {
    input.focus();
    input.select();
  });
  return (
    <input
      ref={input}
      class="field !h-6 min-w-0 flex-1 !rounded-md !px-1.5 text-md"
      aria-label="New name"
      value={initial}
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
