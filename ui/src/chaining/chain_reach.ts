// Chains to another collection's request. The engine reads nothing of such a request's
// answer, and never sends it for the chain, until the user allows the tab's collection to
// read that collection's answers: by picking the request in the chain dialog, or with
// Allow where a refusal or a mark shows it. The engine keeps the choice (get_chain_source
// with `allowCollectionId`); the page only asks for it and shows what the engine says.

import { commands, type CollectionSummary, type SavedRequestItem } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { loadCollections } from "../collections/collection_actions";
import { savedRequestOfTab, tabCollectionId } from "../collections/lookups";
import { findRefs } from "../editor/template_refs";
import type { RequestTabState } from "../workbench/tab_types";
import { errorToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { parseChainToken } from "./chain_token";

/** How the engine's refusal of such a chain begins. */
export const CHAIN_OUTSIDE_PREFIX = "Chained value from another collection";

export function isChainOutsideRefusal(message: string | undefined | null): boolean {
  return !!message && message.startsWith(CHAIN_OUTSIDE_PREFIX);
}

/** A chain of a tab to another collection: one request id it names there, and both
 *  collections. */
export interface OutsideChain {
  requestId: string;
  fromCollectionId: string;
  fromName: string;
  toCollectionId: string;
  toName: string;
}

type ChainTab = Pick<RequestTabState, "id" | "collection_id" | "url" | "body" | "graphql_variables" | "auth" | "headers"> &
  Partial<Pick<RequestTabState, "url_encoded" | "form_data">>;

/** The texts a send resolves, in the order the engine reads them (the URL, the body, the
 *  GraphQL variables, the auth fields, then the ticked rows' keys and values). */
function chainTexts(tab: ChainTab): string[] {
  const texts = [tab.url, tab.body, tab.graphql_variables];
  const auth = tab.auth as unknown as Record<string, unknown>;
  const section = auth?.[auth?.type === "aws_sigv4" ? "aws" : String(auth?.type)];
  if (section && typeof section === "object") {
    for (const value of Object.values(section as Record<string, unknown>)) if (typeof value === "string") texts.push(value);
  }
  for (const rows of [tab.headers, tab.url_encoded ?? [], tab.form_data ?? []]) {
    for (const row of rows as { key: string; value: string; enabled?: boolean }[]) {
      if (row.enabled === false) continue;
      texts.push(row.key, row.value);
    }
  }
  return texts.filter((t): t is string => typeof t === "string");
}

/** The chain from the collection `own` to the request `reads` (what a chain to its id
 *  reads from there), when that request is another collection's; else undefined. */
export function outsideChainTo(
  collections: readonly CollectionSummary[],
  own: string | null | undefined,
  reads: SavedRequestItem | undefined,
): OutsideChain | undefined {
  if (!own || !reads || reads.collection_id === own) return undefined;
  const name = (id: string) => collections.find((c) => c.id === id)?.name ?? id;
  return { requestId: reads.id, fromCollectionId: own, fromName: name(own), toCollectionId: reads.collection_id, toName: name(reads.collection_id) };
}

/** The tab's chains to other collections, one per collection, in the order the engine meets
 *  them (so the first is the one its refusal names). None for a tab in no collection: the
 *  user's own typing reads any collection's request. */
export function outsideChains(collections: readonly CollectionSummary[], tab: ChainTab): OutsideChain[] {
  const own = tabCollectionId(collections, tab);
  if (!own) return [];
  const found: OutsideChain[] = [];
  for (const text of chainTexts(tab)) {
    for (const ref of findRefs(text)) {
      if (!ref.name.startsWith("$chain")) continue;
      const selection = parseChainToken(ref.name);
      if (!selection) continue;
      const chain = outsideChainTo(collections, own, savedRequestOfTab(collections, selection.requestId, own));
      if (chain && !found.some((f) => f.toCollectionId === chain.toCollectionId)) found.push(chain);
    }
  }
  return found;
}

/** "Lets 'A' read answers of 'B' from now on": what Allow does, as its tooltip says it. */
export function allowTitle(chain: Pick<OutsideChain, "fromName" | "toName">): string {
  return `Lets '${chain.fromName}' read answers of '${chain.toName}' from now on (kept in this data folder)`;
}

/** Asks the engine to keep the user's choice; the list is read again, so the marks it made
 *  of the chain go. False (with a toast) when the engine did not keep it. */
export async function allowChainReads(chain: Pick<OutsideChain, "requestId" | "fromCollectionId" | "toCollectionId">): Promise<boolean> {
  if (!isDesktop()) return false;
  const reply = await commands.getChainSource(chain.requestId, chain.fromCollectionId, chain.toCollectionId);
  if (reply.status === "error") {
    errorToast("Could not allow the chain", asCoreError(reply.error));
    return false;
  }
  await loadCollections();
  return true;
}
