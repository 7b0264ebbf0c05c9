// The dialog that creates an inbox (name, URL path, starter auto-response) or renames one
// (only the label; the URL stays).

import { createSignal, For, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { Webhook, X } from "lucide-solid";
import type { WebhookInbox } from "../gen/commands";
import { setActiveSection } from "../workbench/shell_actions";
import { inboxPresets, type InboxPreset } from "./inbox_presets";
import { closeWebhookInboxDialog, createInbox, inboxDialog, updateInbox, webhookState } from "./webhook_store";
import { slugFromName, slugProblem } from "./webhook_texts";

export function WebhookInboxDialog() {
  const state = inboxDialog;
  const renamed = () => {
    const s = state();
    return s.mode === "rename" ? webhookState.inboxes.find((inbox) => inbox.id === s.inboxId) : undefined;
  };
  return (
    <Dialog.Root open={state().mode !== "closed"} onOpenChange={(open) => !open && closeWebhookInboxDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        {/* Keyed on the state: each opening starts from fresh fields. */}
        <Show when={state().mode !== "closed" ? state() : null} keyed>
          {(s) => <InboxForm rename={s.mode === "rename" ? renamed() : undefined} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function InboxForm(props: { rename: WebhookInbox | undefined }) {
  const renaming = props.rename !== undefined;
  const presets = inboxPresets();
  const [name, setName] = createSignal(props.rename?.name ?? "");
  const [typedSlug, setTypedSlug] = createSignal(props.rename?.id ?? "");
  const [slugTyped, setSlugTyped] = createSignal(false);
  const [preset, setPreset] = createSignal<InboxPreset["id"]>("ok");
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  let nameInput!: HTMLInputElement;

  const slug = () => (renaming ? props.rename!.id : slugTyped() ? typedSlug() : slugFromName(name()));
  const problem = () => (renaming ? null : slugProblem(slug(), webhookState.inboxes));
  const base = () => `${webhookState.status.base_url}/wh/`;
  const canSubmit = () => !busy() && !problem() && (renaming ? name().trim() !== "" : name().trim() !== "" || slug() !== "");

  const submit = async () => {
    if (!canSubmit()) return;
    setBusy(true);
    if (renaming) {
      const saved = await updateInbox(props.rename!.id, name().trim(), props.rename!.response);
      setBusy(false);
      if (saved) closeWebhookInboxDialog();
      return;
    }
    const chosen = presets.find((p) => p.id === preset())!;
    const outcome = await createInbox(name().trim() || slug(), slug(), chosen.response);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    closeWebhookInboxDialog();
    setActiveSection("webhook");
  };

  return (
    <Dialog.Content
      class="fixed left-1/2 top-[12vh] z-50 flex w-[520px] max-w-[calc(100vw-2rem)] -translate-x-1/2 flex-col gap-4 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
      data-testid="inbox-dialog"
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        nameInput.focus();
        nameInput.select();
      }}
    >
      <div class="flex items-start gap-3">
        <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-tertiary text-secondary">
          <Webhook size={18} />
        </div>
        <div class="min-w-0 flex-1">
          <Dialog.Title class="text-lg font-semibold">{renaming ? "Rename inbox" : "New webhook inbox"}</Dialog.Title>
          <Dialog.Description class="text-sm text-secondary">
            {renaming
              ? "Only the label changes; the URL stays the same so senders keep working."
              : "Each inbox gets its own URL and auto-response. Give it to Stripe, GitHub, Slack, …"}
          </Dialog.Description>
        </div>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <form
        class="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label class="flex flex-col gap-1 text-sm">
          <span class="font-medium">Name</span>
          <input
            ref={nameInput}
            class="field"
            placeholder="stripe-dev"
            maxLength={80}
            aria-label="Name"
            value={name()}
            onInput={(e) => {
              setName(e.currentTarget.value);
              setError(null);
            }}
          />
        </label>
        <div class="flex flex-col gap-1 text-sm">
          <span class="font-medium">Webhook URL</span>
          <div class="flex min-w-0 items-center overflow-hidden rounded-control border border-button bg-base" classList={{ "!border-error": !!problem() }}>
            <span class="shrink-0 select-text border-r border-subtle bg-panel px-2 py-1.5 font-mono text-xs text-secondary" data-testid="inbox-url-base">
              {base()}
            </span>
            <Show
              when={!renaming}
              fallback={
                <span class="min-w-0 flex-1 select-text truncate px-2 font-mono text-xs" data-testid="inbox-slug-fixed">
                  {props.rename!.id}
                </span>
              }
            >
              <input
                class="min-w-0 flex-1 bg-transparent px-2 py-1.5 font-mono text-xs outline-none"
                placeholder="stripe-dev"
                aria-label="URL path"
                aria-invalid={!!problem()}
                spellcheck={false}
                value={slug()}
                onInput={(e) => {
                  const lower = e.currentTarget.value.toLowerCase();
                  e.currentTarget.value = lower;
                  setTypedSlug(lower);
                  setSlugTyped(true);
                  setError(null);
                }}
              />
            </Show>
          </div>
          <Show when={!renaming}>
            <Show
              when={problem()}
              fallback={
                <span class="text-xs text-muted" data-testid="inbox-slug-note">
                  {slug() ? `Sub-paths and query strings are captured too (…/${slug()}/events?x=1).` : "Leave empty for a random path."}
                </span>
              }
            >
              <span class="text-xs text-error" data-testid="inbox-slug-problem">
                {problem()}
              </span>
            </Show>
          </Show>
        </div>
        <Show when={!renaming}>
          <fieldset class="flex flex-col gap-2 text-sm">
            <legend class="mb-1 font-medium">Auto-respond with</legend>
            <div class="grid grid-cols-2 gap-2" role="radiogroup" aria-label="Starter auto-response">
              <For each={presets}>
                {(p) => (
                  <label
                    class="flex cursor-pointer flex-col gap-0.5 rounded-control border border-button p-2 hover:bg-hover"
                    classList={{ "!border-accent bg-tertiary": preset() === p.id }}
                  >
                    <span class="flex items-center gap-2 font-medium">
                      <input type="radio" name="inbox-preset" checked={preset() === p.id} onChange={() => setPreset(p.id)} />
                      {p.label}
                    </span>
                    <span class="text-xs text-secondary">{p.hint}</span>
                  </label>
                )}
              </For>
            </div>
            <span class="text-xs text-muted">Status, headers, body and delay can be edited later in the Response tab.</span>
          </fieldset>
        </Show>
        <Show when={error()}>
          <p class="select-text text-sm text-error" data-testid="inbox-dialog-error">
            {error()}
          </p>
        </Show>
        <div class="flex justify-end gap-2">
          <button type="button" class="btn" onClick={closeWebhookInboxDialog}>
            Cancel
          </button>
          <button type="submit" class="btn btn-primary" disabled={!canSubmit()}>
            {busy() ? "Saving…" : renaming ? "Save" : "Create inbox"}
          </button>
        </div>
      </form>
    </Dialog.Content>
  );
}
