import { For, Show } from "solid-js";
import { ChevronDown, Send, X } from "lucide-solid";
import type { HttpMethod } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { TemplatedInput } from "../editor/TemplatedInput";
import { cancelActiveRequest, sendActiveRequest } from "../workbench/send_actions";
import { handleUrlBarPaste } from "../workbench/paste_actions";
import { tabsState } from "../workbench/tabs_store";
import { updateActiveTabMethod, updateActiveTabUrl } from "../workbench/tab_actions";
import { methodColour } from "../workbench/pills";
import { METHODS } from "./editor_section";
import { MenuButton } from "../ui/MenuButton";
import { openComparePicker, openEnvironmentPicker } from "../response/diff/diff_store";

export function RequestLine(props: { tab: RequestTabState }) {
  const sending = () => tabsState.sending[props.tab.id] === true;
  // Narrower than the method, a usable URL (15rem) and the Send group side by side, the
  // URL takes a line of its own above the other two.
  return (
    <div class="@container">
      <div class="flex flex-wrap items-center gap-2 @min-[30.5rem]:flex-nowrap">
        <select
          aria-label="HTTP Method"
          class="field w-26 shrink-0 !border-transparent font-mono text-md font-bold"
          style={{
            "background-color": `var(--badge-${methodColour(props.tab.method)}-bg)`,
            color: `var(--badge-${methodColour(props.tab.method)}-text)`,
          }}
          value={props.tab.method}
          onChange={(e) => updateActiveTabMethod(e.currentTarget.value as HttpMethod)}
        >
          <For each={METHODS}>{(m) => <option value={m}>{m}</option>}</For>
        </select>
        <div class="order-first flex min-w-0 basis-full @min-[30.5rem]:order-none @min-[30.5rem]:flex-1 @min-[30.5rem]:basis-0">
          <TemplatedInput
            variant="url"
            ariaLabel="Request URL"
            testId="request-url"
            placeholder="Enter URL or paste a cURL / grpcurl / fetch command (e.g. {{API_BASE_URL}}/get)"
            value={props.tab.url}
            onChange={updateActiveTabUrl}
            onPaste={handleUrlBarPaste}
            onEnter={() => void sendActiveRequest()}
            chainButton
          />
        </div>
        <Show
          when={!sending()}
          fallback={
            <button class="btn ml-auto w-23 shrink-0" onClick={() => void cancelActiveRequest()} data-testid="cancel-button">
              <X size={15} />
              Cancel
            </button>
          }
        >
          <div class="ml-auto flex shrink-0">
            <button class="btn btn-primary w-23 rounded-r-none" onClick={() => void sendActiveRequest()} data-testid="send-button">
              <Send size={14} />
              Send
            </button>
            <MenuButton
              label="More send options"
              class="btn btn-primary !w-8 rounded-l-none border-l border-l-white/25 !px-0"
              items={[
                { label: "Compare Across Environments…", run: () => openEnvironmentPicker(props.tab.id) },
                { label: "Compare Response With…", run: () => openComparePicker(props.tab.id) },
              ]}
            >
              <ChevronDown size={14} />
            </MenuButton>
          </div>
        </Show>
      </div>
    </div>
  );
}
