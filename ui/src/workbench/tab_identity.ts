// Which saved request a tab shows, and the tab as the engine is sent it. A tab of a saved
// request is that request of that collection: two collections may hold requests of one
// id (two checkouts of a repository), and each opens in a tab of its own. A tab's `id` is
// its handle in the page (the selection, its response, its sessions); it is the id of the
// request it shows, except for a request whose id an open tab of another collection holds
// already: that tab gets an id of its own and keeps the request's in `saved_id`.

type TabIdentity = { id: string; saved_id?: string; collection_id?: string | null };

/** The id of the saved request the tab shows (or would be saved as): what the engine
 *  knows the tab by. */
export function requestIdOf(tab: TabIdentity): string {
  return tab.saved_id || tab.id;
}

/** Whether the tab shows the request `requestId` of the collection `collectionId`. */
export function showsRequest(tab: TabIdentity, collectionId: string, requestId: string): boolean {
  return requestIdOf(tab) === requestId && tab.collection_id === collectionId;
}

/** The open tab that shows the request, if any. */
export function tabShowingRequest<T extends TabIdentity>(
  tabs: readonly T[],
  collectionId: string,
  requestId: string,
): T | undefined {
  return tabs.find((t) => showsRequest(t, collectionId, requestId));
}

/** The page's id for a tab of the request: the request's own id while no open tab of
 *  `tabs` has it, else one naming the collection too (the tab then keeps the request's id
 *  in `saved_id`). */
export function tabIdForRequest(tabs: readonly TabIdentity[], collectionId: string, requestId: string): string {
  return tabs.some((t) => t.id === requestId) ? `${requestId}@${collectionId}` : requestId;
}

/** The tab as a command takes it: its `id` is the saved request's. */
export function engineTab<T extends { id: string; saved_id?: string }>(tab: T): T {
  return tab.saved_id ? { ...tab, id: tab.saved_id, saved_id: "" } : tab;
}
