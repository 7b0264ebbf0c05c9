// The import dialog: Files (choose files or a Bruno folder, preview, pick, import) and
// Paste a command (detect a pasted command and open it as a new tab). Only the shown tab
// exists: switching tabs starts the other one afresh.

import { createSignal, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import * as Tabs from "@kobalte/core/tabs";
import { Download } from "lucide-solid";
import { closeImportDialog, importDialog, type ImportDialogState, type ImportTab } from "./transfer_store";
import { ImportFilesTab } from "./ImportFilesTab";
import { ImportPasteTab } from "./ImportPasteTab";
import { DialogHeader } from "../ui/DialogHeader";

export function ImportDialog() {
  return (
    <Dialog.Root open={importDialog() !== null} onOpenChange={(open) => !open && closeImportDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={importDialog()} keyed>
          {(state) => <ImportDialogContent state={state} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

// The underline of the chosen tab comes from the theme's sub-tab style.
const TAB_TRIGGER = "sub-tab";

function ImportDialogContent(props: { state: ImportDialogState }) {
  const [tab, setTab] = createSignal<ImportTab>(props.state.tab);
  let content: HTMLDivElement | undefined;
  return (
    <Dialog.Content
      ref={content}
      onOpenAutoFocus={(e) => {
        // The Paste tab's text field takes the focus; elsewhere the dialog's own rule holds.
        const field = content?.querySelector<HTMLElement>("[data-autofocus]");
        if (!field) return;
        e.preventDefault();
        field.focus();
      }}
      class="fixed left-1/2 top-[6vh] z-50 flex max-h-[88vh] w-[min(680px,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
      data-testid="import-dialog"
    >
      <DialogHeader
        icon={<Download size={17} />}
        title="Import"
        description="Bring in collections and environments from Postman, Insomnia, Bruno and more, or paste a command."
      />
      <Tabs.Root value={tab()} onChange={(v) => setTab(v as ImportTab)} class="flex min-h-0 flex-1 flex-col">
        <Tabs.List aria-label="Import from" class="mt-3 flex gap-2 border-b border-subtle px-4">
          <Tabs.Trigger value="files" class={TAB_TRIGGER} data-active={tab() === "files" ? "" : undefined}>
            Files
          </Tabs.Trigger>
          <Tabs.Trigger value="paste" class={TAB_TRIGGER} data-active={tab() === "paste" ? "" : undefined}>
            Paste a command
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="files" class="flex min-h-0 flex-1 flex-col outline-none">
          <ImportFilesTab />
        </Tabs.Content>
        <Tabs.Content value="paste" class="flex min-h-0 flex-1 flex-col outline-none">
          <ImportPasteTab initialText={props.state.text} />
        </Tabs.Content>
      </Tabs.Root>
    </Dialog.Content>
  );
}
