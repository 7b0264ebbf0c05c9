import { Show } from "solid-js";
import { Link, Pencil, Trash2 } from "lucide-solid";
import { chainSummary, parseChainToken, policySentence } from "../chaining/chain_token";
import { chainingTabCollectionId } from "../chaining/chain_dialog_store";
import { savedRequestById } from "../chaining/saved_requests";
import { methodColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";

/** The card of a chain reference: where the value comes from and when that request runs,
 *  with Edit and Remove; for a reference that does not read, the expected form and a way
 *  to pick the value again. The request is looked up from the store, so a rename shows. */
export function ChainHoverCard(props: { name: string; onEdit: () => void; onRemove: () => void }) {
  const selection = () => parseChainToken(props.name);
  const request = () => savedRequestById(selection()?.requestId, chainingTabCollectionId());
  return (
    <div class="w-75 space-y-2 rounded-xl border border-strong bg-elevated p-3 text-sm text-primary shadow-popover" data-testid="chain-hover-card">
      <Show
        when={selection()}
        fallback={
          <>
            <span class="pill pill-rose">Invalid chained value</span>
            <p class="text-secondary">
              Expected <code class="font-mono">$chain("request id", "body", "$.path", "policy")</code>.
            </p>
            <button class="btn btn-sm" onClick={() => props.onEdit()}>
              Pick again…
            </button>
          </>
        }
      >
        {(s) => (
          <>
            <span class="pill pill-blue">
              <Link size={11} aria-hidden="true" /> Chained value
            </span>
            <Show
              when={request()}
              fallback={<p class="text-error">The source request is not in any collection anymore. Pick the value again.</p>}
            >
              {(r) => (
                <div class="flex items-center gap-2">
                  <Pill colour={methodColour(r().method)}>{r().method}</Pill>
                  <span class="truncate font-semibold">{r().name}</span>
                </div>
              )}
            </Show>
            <div class="break-all font-mono">{chainSummary(s())}</div>
            <p class="text-secondary">{policySentence(s())}</p>
            <div class="flex gap-1.5">
              <button class="btn btn-sm" onClick={() => props.onEdit()}>
                <Pencil size={12} aria-hidden="true" /> Edit
              </button>
              <button class="btn btn-sm" onClick={() => props.onRemove()}>
                <Trash2 size={12} aria-hidden="true" /> Remove
              </button>
            </div>
          </>
        )}
      </Show>
    </div>
  );
}
