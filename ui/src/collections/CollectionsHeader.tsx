// The collections section's header actions and filter row.

import { MoreHorizontal, Plus } from "lucide-solid";
import type { MenuItem } from "../shell/ContextMenu";
import { MenuButton } from "../ui/MenuButton";
import { openSettings } from "../settings/settings_actions";
import { openExportDialog, openImportDialog } from "../transfer/transfer_store";
import { openRunner } from "../runner/runner_store";
import { reloadCollectionsNow } from "./collection_actions";
import { collectionState, setCollectionState } from "./collection_store";

const headerMenu = (): MenuItem[] => [
  { label: "Import…", hint: "Ctrl+O", run: () => openImportDialog() },
  { label: "Export…", run: () => openExportDialog() },
  { label: "Collection Runner", run: () => openRunner() },
  { label: "Sync YAML / TOML from Disk", run: () => void reloadCollectionsNow() },
  { separator: true },
  { label: "Global Network Settings", run: () => openSettings({ kind: "global" }) },
];

export function CollectionsHeaderActions() {
  return (
    <>
      <button
        class="icon-btn !h-6 !w-6"
        aria-label="New Collection"
        title="New Collection"
        aria-expanded={collectionState.createFormOpen}
        onClick={() => setCollectionState("createFormOpen", !collectionState.createFormOpen)}
      >
        <Plus size={15} />
      </button>
      <MenuButton label="More collection actions" items={headerMenu()} class="icon-btn !h-6 !w-6">
        <MoreHorizontal size={15} />
      </MenuButton>
    </>
  );
}

export function CollectionsFilter() {
  return (
    <div class="border-b border-subtle px-3 py-2">
      <input
        class="field !h-8 w-full text-md"
        placeholder="Filter collections..."
        aria-label="Filter collections..."
        spellcheck={false}
        value={collectionState.filter}
        onInput={(e) => setCollectionState("filter", e.currentTarget.value)}
      />
    </div>
  );
}
