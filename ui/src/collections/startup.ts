// The start-up of a page with the engine: the first reads side by side, then one
// subscription to the collection folder watcher per page load, then one reload from disk
// handled like a watcher event (so that a collection that failed to read names its file,
// line and column at once).

import { commands, type CollectionSyncEvent } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { loadStartupState } from "../workbench/engine_actions";
import { handleCollectionSyncEvent, loadCollections } from "./collection_actions";

let watcherSubscribed = false;

export async function initStorageAndWatchers(): Promise<void> {
  const quiet = (read: Promise<void>) => read.catch(() => {});
  await Promise.all([loadStartupState(), quiet(loadCollections())]);
  if (!isDesktop() || watcherSubscribed) return;
  watcherSubscribed = true;
  const channel = new EventChannel<CollectionSyncEvent>(handleCollectionSyncEvent);
  await quiet(commands.subscribeCollectionWatcher(channel).then(() => {}));
  const reply = await commands.reloadCollections().catch(() => null);
  if (reply?.status === "ok") handleCollectionSyncEvent(reply.data);
}
