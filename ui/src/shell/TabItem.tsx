import { Show } from "solid-js";
import { X } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { copyThroughPage } from "../bridge/plugins";
import { tabPill } from "../workbench/pills";
import { shellState } from "../workbench/shell_store";
import { tabsState } from "../workbench/tabs_store";
import {
  closeAllTabs,
  closeOtherTabs,
  closeTab,
  closeTabsToRight,
  duplicateTab,
  isTabSaved,
  setActiveTab,
} from "../workbench/tab_actions";
import { showToast } from "../workbench/toasts";
import { saveActiveTabToCollection } from "../collections/tab_saving";
import { webSocketSession } from "../websocket/ws_session_store";
import { isLiveBusy } from "../live/live_session_store";
import { isGrpcBusy } from "../grpc/grpc_call_store";
import { Pill } from "../ui/Pill";
import { ContextMenu, ContextMenuItems, type MenuItem } from "./ContextMenu";
import { revealWhenSelected } from "../ui/scroll_strip";

export function TabItem(props: { tab: RequestTabState }) {
  const selected = () => tabsState.activeTabId === props.tab.id && shellState.mainViewMode === "request";
  const sending = () => tabsState.sending[props.tab.id] === true;
  const pill = () => tabPill(props.tab);
  const items = (): MenuItem[] => {
    const id = props.tab.id;
    const at = tabsState.tabs.findIndex((t) => t.id === id);
    const list: MenuItem[] = [{ label: "Duplicate Tab", run: () => duplicateTab(id) }];
    if (props.tab.dirty && isTabSaved(id)) list.push({ label: "Save", hint: "Ctrl+S", run: () => saveTab(id) });
    if (props.tab.url) {
      list.push({
        label: "Copy URL",
        run: () => void copyThroughPage(props.tab.url).then(() => showToast({ kind: "info", title: "Copied URL", message: props.tab.url })),
      });
    }
    list.push(
      { separator: true },
      { label: "Close Tab", hint: "Ctrl+W", run: () => closeTab(id) },
      { label: "Close Other Tabs", disabled: tabsState.tabs.length < 2, run: () => void closeOtherTabs(id) },
      { label: "Close Tabs to the Right", disabled: at === tabsState.tabs.length - 1, run: () => void closeTabsToRight(id) },
      { label: "Close All Tabs", danger: true, run: () => void closeAllTabs() },
    );
    return list;
  };
  return (
    <ContextMenu>
      <ContextMenu.Trigger
        as="div"
        ref={(el: HTMLElement) => revealWhenSelected(el, selected)}
        role="tab"
        tabIndex={selected() ? 0 : -1}
        aria-selected={selected()}
        data-testid="request-tab"
        data-tab-id={props.tab.id}
        class="group relative flex h-9 max-w-55 shrink-0 cursor-pointer items-center gap-2 rounded-control border px-2.5 text-md"
        classList={{
          "border-strong bg-elevated text-primary shadow-raised": selected(),
          "border-transparent text-secondary hover:bg-hover hover:text-primary": !selected(),
        }}
        onClick={() => setActiveTab(props.tab.id)}
        onAuxClick={(e: MouseEvent) => {
          if (e.button === 1) closeTab(props.tab.id);
        }}
        onKeyDown={(e: KeyboardEvent) => {
          if (e.target !== e.currentTarget) return;
          if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
            e.preventDefault();
            focusNeighbour(e.currentTarget as HTMLElement, e.key === "ArrowLeft" ? -1 : 1);
          }
        }}
      >
        <Pill colour={pill()[1]} class="!px-1.5 !text-2xs">{pill()[0]}</Pill>
        <span class="min-w-0 flex-1 truncate" classList={{ italic: !isTabSaved(props.tab.id) }} data-testid="tab-name">
          {props.tab.name}
        </span>
        <Show when={sending()}>
          <span class="pulse h-2 w-2 shrink-0 rounded-full bg-accent" title="Sending" />
        </Show>
        <Show when={props.tab.protocol === "websocket" && webSocketSession(props.tab.id)?.status() === "connected"}>
          <span class="h-2 w-2 shrink-0 rounded-full" style={{ background: "var(--badge-lime-text)" }} title="WebSocket connected" data-testid="tab-ws-connected" />
        </Show>
        <Show when={isLiveBusy(props.tab.id)}>
          <span
            class="h-2 w-2 shrink-0 rounded-full"
            style={{ background: "var(--badge-lime-text)" }}
            title={props.tab.protocol === "graphql" ? "Subscription running" : "Connected"}
            data-testid="tab-live-connected"
          />
        </Show>
        <Show when={props.tab.protocol === "grpc" && isGrpcBusy(props.tab.id)}>
          <span class="pulse h-2 w-2 shrink-0 rounded-full" style={{ background: "var(--badge-teal-text)" }} title="gRPC call in progress" data-testid="tab-grpc-busy" />
        </Show>
        <Show when={props.tab.dirty && !sending()}>
          <span class="h-2 w-2 shrink-0 rounded-full bg-secondary group-hover:hidden" title="Unsaved changes" data-testid="tab-dirty" />
        </Show>
        <button
          class="flex h-5 w-5 shrink-0 items-center justify-center rounded-md text-muted hover:bg-tertiary hover:text-primary"
          classList={{ "hidden group-hover:flex": props.tab.dirty && !sending() }}
          aria-label="Close Tab (Ctrl+W)"
          title="Close Tab (Ctrl+W)"
          onClick={(e) => {
            e.stopPropagation();
            closeTab(props.tab.id);
          }}
        >
          <X size={13} />
        </button>
      </ContextMenu.Trigger>
      <ContextMenuItems label={`Actions for ${props.tab.name}`} items={items()} />
    </ContextMenu>
  );
}

/** The menu's Save: the tab becomes the shown one and saves as Ctrl+S would save it. */
function saveTab(id: string): void {
  setActiveTab(id);
  void saveActiveTabToCollection();
}

/** Arrow keys move between the request tabs: the neighbour is selected and focused. */
function focusNeighbour(tab: HTMLElement, step: -1 | 1): void {
  const all = [...(tab.parentElement?.querySelectorAll<HTMLElement>('[role="tab"]') ?? [])];
  const next = all[all.indexOf(tab) + step];
  if (!next?.dataset.tabId) return;
  setActiveTab(next.dataset.tabId);
  next.focus();
}
