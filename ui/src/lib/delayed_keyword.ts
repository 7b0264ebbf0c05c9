// The keyword box of a log: the box shows what is typed at once, and the filter
// takes the trimmed, lower-cased keyword only after typing pauses.

import { createSignal, onCleanup, type Accessor } from "solid-js";

export interface DelayedKeyword {
  /** What the box shows. */
  text: Accessor<string>;
  /** The keyword the filter uses. */
  keyword: Accessor<string>;
  onInput: (text: string) => void;
}

export function createDelayedKeyword(delayMs: number): DelayedKeyword {
  const [text, setText] = createSignal("");
  const [keyword, setKeyword] = createSignal("");
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const onInput = (value: string) => {
    setText(value);
    clearTimeout(timer);
    timer = setTimeout(() => setKeyword(value.trim().toLowerCase()), delayMs);
  };
  return { text, keyword, onInput };
}
