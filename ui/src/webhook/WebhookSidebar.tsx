// The Webhooks section's sidebar: the receiver with its switch and settings, the selected
// inbox's URL, and the inboxes with their counts, new-hit badges and menus.

import { For, Show } from "solid-js";
import { MoreHorizontal, Plus } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import { copyWithToast } from "../ui/copy_with_toast";
import type { WebhookInbox } from "../gen/commands";
import type { MenuItem } from "../shell/ContextMenu";
import { MenuButton } from "../ui/MenuButton";
import { shellState } from "../workbench/shell_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { LocalServerCard } from "../ui/LocalServerCard";
import { useFiveSecondClock } from "./clock";
import {
  clearInboxHits,
  deleteInbox,
  openWebhookInboxDialog,
  selectInbox,
  startWebhookReceiver,
  stopWebhookReceiver,
  updateWebhookSettings,
  webhookState,
} from "./webhook_store";
import { countPhrase, inboxSampleCurl, inboxUrl, relativeTime } from "./webhook_texts";

/** The section header's button. */
export function NewInboxButton() {
  return (
    <button class="icon-btn !h-6 !w-6" aria-label="New Webhook Inbox" title="New Webhook Inbox" onClick={() => openWebhookInboxDialog()}>
      <Plus size={14} />
    </button>
  );
}

export function inboxMenu(inbox: WebhookInbox): MenuItem[] {
  const url = inboxUrl(webhookState.status.base_url, inbox.id);
  return [
    { label: "Copy webhook URL", run: () => copyWithToast(url, "webhook URL") },
    { label: "Copy sample cURL", run: () => copyWithToast(inboxSampleCurl(url), "sample cURL") },
    { label: "Rename…", run: () => openWebhookInboxDialog(inbox.id) },
    { separator: true },
    { label: "Clear captured requests", disabled: !(inbox.hit_count ?? 0), run: () => void clearInboxHits(inbox.id) },
    {
      label: "Delete inbox",
      danger: true,
      run: async () => {
        const n = inbox.hit_count ?? 0;
        const yes = await confirmAction(
          "Delete inbox",
          `Delete "${inbox.name}" and its ${countPhrase(n, "captured request")}? Requests to /wh/${inbox.id} will get 404.`,
          "Delete",
        );
        if (yes) await deleteInbox(inbox.id);
      },
    },
  ];
}

function InboxRow(props: { inbox: WebhookInbox; now: number }) {
  const url = () => inboxUrl(webhookState.status.base_url, props.inbox.id);
  const active = () => shellState.mainViewMode === "webhook" && webhookState.selectedInboxId === props.inbox.id;
  const unseen = () => webhookState.unseenByInbox[props.inbox.id] ?? 0;
  const second = () => {
    const count = countPhrase(props.inbox.hit_count ?? 0, "request");
    if (props.inbox.response.status !== 200) return `${count} · auto-respond ${props.inbox.response.status}`;
    if (props.inbox.last_hit_at) return `${count} · last ${relativeTime(props.inbox.last_hit_at, props.now)}`;
    return count;
  };
  const open = () => {
    void selectInbox(props.inbox.id);
    setMainViewMode("webhook");
  };
  return (
    <div
      role="button"
      tabindex="0"
      class="group flex cursor-pointer flex-col gap-0.5 rounded-control px-2 py-1.5 hover:bg-hover"
      classList={{ "bg-tertiary": active() }}
      title={url()}
      data-testid="inbox-row"
      data-active={active() ? "" : undefined}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        open();
      }}
    >
      <div class="flex min-w-0 items-center gap-1.5">
        <Show when={unseen() > 0}>
          <span class="pill pill-blue shrink-0" data-testid="inbox-new">
            {unseen() > 99 ? "99+" : unseen()} new
          </span>
        </Show>
        <span class="min-w-0 flex-1 truncate font-medium" data-testid="inbox-name">
          {props.inbox.name}
        </span>
        <span onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          <MenuButton label="Inbox actions" items={inboxMenu(props.inbox)} class="icon-btn !h-6 !w-6 opacity-60 group-hover:opacity-100">
            <MoreHorizontal size={14} />
          </MenuButton>
        </span>
      </div>
      <span class="truncate text-xs text-secondary" data-testid="inbox-line">
        {second()}
      </span>
    </div>
  );
}

export function WebhookSidebar() {
  const now = useFiveSecondClock();
  const status = () => webhookState.status;
  const busy = () => webhookState.busy > 0;
  const selectedUrl = () => (webhookState.selectedInboxId === null ? null : inboxUrl(status().base_url, webhookState.selectedInboxId));
  return (
    <div class="flex flex-col gap-3 p-3 text-sm" data-testid="webhook-sidebar">
      <LocalServerCard
        prefix="receiver"
        name="Receiver"
        settingsTitle="Receiver port and network settings"
        toggle={{ kind: "switch", label: "Webhook receiver", noun: "receiver" }}
        title={status().running ? `Receiver on :${status().port}` : "Receiver off"}
        running={status().running}
        error={status().error}
        busy={busy()}
        onToggle={(on) => void (on ? startWebhookReceiver() : stopWebhookReceiver())}
        settings={() => ({ port: status().port, listenAll: status().listen_all })}
        listenAllHint="For phones, VMs and containers on your network."
        apply={(chosen) => updateWebhookSettings(chosen.port, chosen.listenAll)}
      >
        <Show when={selectedUrl()}>
          {(url) => (
            <button
              class="truncate rounded-md bg-panel px-2 py-1 text-left font-mono text-xs text-secondary hover:text-primary"
              title="Copy webhook URL"
              onClick={() => copyWithToast(url(), "webhook URL")}
              data-testid="inbox-url"
            >
              {url()}
            </button>
          )}
        </Show>
      </LocalServerCard>
      <p class="px-1 text-xs font-semibold uppercase tracking-wider text-secondary">Inboxes</p>
      <div class="flex flex-col gap-0.5" data-testid="inbox-list">
        <For each={webhookState.inboxes}>{(inbox) => <InboxRow inbox={inbox} now={now()} />}</For>
      </div>
    </div>
  );
}
