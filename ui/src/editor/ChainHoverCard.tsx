import { Show } from "solid-js";
import { Link, Pencil, Trash2, Unlink } from "lucide-solid";
import { allowChainReads, allowTitle, outsideChainTo } from "../chaining/chain_reach";
import { chainSummary, parseChainToken, policySentence } from "../chaining/chain_token";
import { collectionState } from "../collections/collection_store";
import { chainingTabCollectionId } from "../chaining/chain_dialog_store";
import { savedRequestById } from "../chaining/saved_requests";
import { methodColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";

/** The card of a chain reference: where the value comes from and when that request runs,
 *  with Edit and Remove; for a reference that does not read, the expected form and a way
 *  to pick the value again. The request is looked up from the store, so a rename shows. A
 *  request of another collection than the tab's is said to be one, with Allow: the engine
 *  reads its answer only once the user allows the tab's collection to. */
export function ChainHoverCard(props: { name: string; onEdit: () => void; onRemove: () => void }) {
  const selection = () => parseChainToken(props.name);
  const own = () => chainingTabCollectionId();
  const request = () => savedRequestById(selection()?.requestId, own());
  const outside = () => outsideChainTo(collectionState.collections, own(), request());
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
            <Show when={outside()}>
              {(chain) => (
                <div class="flex items-center gap-2 text-secondary" data-testid="chain-hover-outside">
                  <Unlink size={12} class="shrink-0 text-error" aria-hidden="true" />
                  <span class="min-w-0 flex-1">From another collection, '{chain().toName}'</span>
                  <button class="btn btn-sm" title={allowTitle(chain())} onClick={() => void allowChainReads(chain())}>
                    Allow
                  </button>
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
