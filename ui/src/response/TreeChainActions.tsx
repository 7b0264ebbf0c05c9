import { Copy, Send } from "lucide-solid";
import { copyTextWithFallback } from "../bridge/plugins";
import { MenuButton } from "../ui/MenuButton";
import type { MenuItem } from "../shell/ContextMenu";
import { addChainToTab } from "../workbench/tab_actions";
import { tabsState } from "../workbench/tabs_store";
import { showToast } from "../workbench/toasts";
import type { TreeRow } from "./json_tree";
import { chainedRow, treeRowToken } from "./tree_chain";

const actionClass = "flex h-5 items-center gap-1 rounded px-1.5 font-sans text-xs text-accent hover:bg-tertiary";

/** The actions of one row of a saved request's response tree (shown in the tab `tabId`,
 *  of the saved request `requestId`): copy its chain token, or add it to another open tab
 *  as a header or query parameter. */
export function TreeChainActions(props: { tabId: string; requestId: string; row: TreeRow }) {
  const token = () => treeRowToken(props.requestId, props.row.path);
  const copy = async () => {
    try {
      await copyTextWithFallback(token());
    } catch {
      return; // neither clipboard took it: no message
    }
    showToast({
      kind: "success",
      title: "Chained token copied",
      message: `Paste it into a URL, header or body. It reads ${props.row.path} from this request's latest response.`,
    });
  };
  const targets = (): MenuItem[] => {
    const others = tabsState.tabs.filter((t) => t.id !== props.tabId);
    if (others.length === 0) return [{ label: "Open the request that needs this value in another tab first", disabled: true, run: () => {} }];
    return others.map((t) => ({
      label: t.name,
      submenu: (["header", "param"] as const).map((where) => ({
        label: where === "header" ? "Add as header" : "Add as query param",
        run: () => {
          const added = chainedRow(props.row, where, token());
          addChainToTab(t.id, where, added.key, added.value);
        },
      })),
    }));
  };
  return (
    <span class="flex items-center gap-1" onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()}>
      <button class={actionClass} title={`Copy a {{$chain(...)}} token for ${props.row.path}`} onClick={() => void copy()}>
        <Copy size={11} aria-hidden="true" /> Copy as chained token
      </button>
      <MenuButton label="Send to request…" items={targets()} class={actionClass}>
        <Send size={11} aria-hidden="true" /> Send to request…
      </MenuButton>
    </span>
  );
}
