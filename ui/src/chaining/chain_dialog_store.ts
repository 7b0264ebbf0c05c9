// The one chain dialog of the window: who opened it, where it starts, and where the
// finished reference goes.

import { createSignal } from "solid-js";
import { collectionState } from "../collections/collection_store";
import { tabCollectionId } from "../collections/lookups";
import { activeTab } from "../workbench/tabs_store";
import type { ChainSelection } from "./chain_token";

export interface ChainDialogRequest {
  /** The reference being edited; none for a new one. */
  start?: ChainSelection;
  /** Receives the finished `{{$chain(...)}}` text. */
  onPick: (token: string) => void;
  onCancel?: () => void;
  /** The collection of the tab the reference is for; none given: the active tab's. */
  collectionId?: string | null;
}

/** The collection of the tab whose fields the dialog edits (the active one), as its send
 *  finds it; null for a tab in no collection. */
export function chainingTabCollectionId(): string | null {
  const tab = activeTab();
  return tab ? tabCollectionId(collectionState.collections, tab) : null;
}

const [request, setRequest] = createSignal<ChainDialogRequest | null>(null);

export const chainDialogRequest = request;

/** Opens the dialog; one that was open already is cancelled first. */
export function openChainDialog(next: ChainDialogRequest): void {
  const open = request();
  setRequest(null);
  open?.onCancel?.();
  setRequest(next);
}

/** Closes the dialog, handing the token to its opener, or telling it that nothing was picked. */
export function closeChainDialog(token: string | null): void {
  const open = request();
  if (!open) return;
  setRequest(null);
  if (token === null) open.onCancel?.();
  else open.onPick(token);
}
