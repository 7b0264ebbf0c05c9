// The call deadline as typed ("10 s", "500 ms", "2 m"; a bare number is seconds). Enter or
// leaving the field stores it; a text that does not parse is marked and the stored value
// stays; Escape shows the stored value again.

import { createSignal } from "solid-js";
import { setActiveGrpcField } from "../workbench/tab_actions";
import { formatDeadline, parseDeadline } from "./grpc_texts";

export function DeadlineField(props: { stored: number }) {
  const [text, setText] = createSignal(formatDeadline(props.stored));
  const [invalid, setInvalid] = createSignal(false);
  const commit = () => {
    const ms = parseDeadline(text());
    if (ms === null) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    if (ms !== props.stored) setActiveGrpcField("deadline_ms", ms);
    setText(formatDeadline(ms));
  };
  return (
    <label class="flex shrink-0 items-center gap-1.5 text-sm text-secondary">
      <span>Deadline</span>
      <input
        class="field !h-8 w-24 text-md"
        classList={{ "!border-[var(--badge-rose-text)]": invalid() }}
        placeholder="none"
        title="Sent as grpc-timeout. Examples: 10 s, 500 ms, 2 m (a bare number is seconds). Empty = no deadline."
        aria-invalid={invalid()}
        value={text()}
        onInput={(e) => {
          setText(e.currentTarget.value);
          if (invalid()) setInvalid(parseDeadline(e.currentTarget.value) === null);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
          } else if (e.key === "Escape") {
            e.preventDefault();
            setInvalid(false);
            setText(formatDeadline(props.stored));
          }
        }}
        onBlur={commit}
        data-testid="grpc-deadline"
      />
    </label>
  );
}
