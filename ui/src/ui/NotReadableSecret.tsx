// A secret whose value is not there to show: its text says why, and Replace (when the
// field may change) lets a new value be typed. There is no Show: nothing was read.

import { Show } from "solid-js";

/** A keychain reference that a send or a Show refuses here: it names a secret of another
 *  owner (a copied request file, a collection of another data folder), its entry is not in
 *  the keychain, or it names a secret of an id two files hold. */
export const OTHER_OWNER_SECRET_TEXT = "Not readable here";
/** The reason shown when the engine gave none. */
export const OTHER_OWNER_SECRET_TITLE =
  "This names a secret that belongs to another owner: it is not read or sent here. Replace enters a value of its own.";

export function NotReadableSecret(props: {
  text: string;
  title: string;
  onReplace?: () => void;
  testId: string;
  class?: string;
}) {
  return (
    <span class={`flex min-w-0 flex-1 items-center gap-1 ${props.class ?? ""}`} data-testid={props.testId}>
      <span class="truncate text-sm text-error" title={props.title}>
        {props.text}
      </span>
      <Show when={props.onReplace}>
        {(replace) => (
          <button type="button" class="btn btn-sm shrink-0" title="Enter a new value for this secret" onClick={() => replace()()}>
            Replace
          </button>
        )}
      </Show>
    </span>
  );
}
