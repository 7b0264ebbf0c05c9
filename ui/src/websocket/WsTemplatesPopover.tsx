// The saved messages of a WebSocket tab: load one into the composer, delete it, send it
// at once, or save the composer's message under a name.

import { createSignal, For, Show } from "solid-js";
import { Popover } from "@kobalte/core/popover";
import { Download, Trash2 } from "lucide-solid";
import type { RequestTabState, WsMessageTemplate } from "../workbench/tab_types";
import { Pill } from "../ui/Pill";
import { setActiveWsField } from "../workbench/tab_actions";
import { FORMATS, send } from "./ws_panel_state";
import { defaultTemplateName, saveTemplate, templateNote } from "./ws_texts";

export function TemplatesPopover(props: { tab: RequestTabState; connected: boolean }) {
  const [open, setOpen] = createSignal(false);
  const [name, setName] = createSignal("");
  const ws = () => props.tab.websocket;
  const templates = () => ws().templates;
  const save = () => {
    setActiveWsField("templates", saveTemplate(templates(), name(), ws().draft_format, ws().draft));
    setName("");
  };
  const load = (t: WsMessageTemplate) => {
    setActiveWsField("draft_format", t.format);
    setActiveWsField("draft", t.payload);
    setOpen(false);
  };
  const remove = (t: WsMessageTemplate) =>
    setActiveWsField("templates", templates().filter((x) => x.id !== t.id).map((x) => ({ ...x })));
  return (
    <Popover open={open()} onOpenChange={setOpen} placement="bottom-end" gutter={4}>
      <Popover.Trigger class="btn btn-sm" title="Saved messages, re-sent with one click" data-testid="ws-templates">
        Templates
        <Show when={templates().length > 0}>
          <span class="pill pill-neutral !px-1.5">{templates().length}</span>
        </Show>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content class="z-50 w-[380px] rounded-xl border border-strong bg-elevated p-3 text-sm shadow-[var(--shadow-dropdown)]" data-testid="ws-templates-popover">
          <div class="mb-2 flex items-baseline gap-2">
            <Popover.Title class="font-semibold">Message templates</Popover.Title>
            <span class="text-xs text-muted">saved with the request</span>
          </div>
          <div class="max-h-[280px] overflow-auto">
            <Show
              when={templates().length > 0}
              fallback={<p class="py-2 text-secondary">No templates yet. Save the message in the composer below to re-send it with one click.</p>}
            >
              <For each={templates()}>
                {(t) => (
                  <div class="flex items-center gap-2 border-b border-subtle py-1.5" data-testid="ws-template-row">
                    <Pill colour="neutral" class="shrink-0">{FORMATS.find((f) => f.value === t.format)?.pill ?? t.format}</Pill>
                    <div class="min-w-0 flex-1">
                      <div class="truncate font-medium" data-testid="ws-template-name">{t.name}</div>
                      <div class="truncate font-mono text-xs text-muted" title={t.payload}>{t.payload.replace(/\s+/g, " ")}</div>
                    </div>
                    <button class="icon-btn !h-6 !w-6" title="Load into the composer" aria-label={`Load ${t.name}`} onClick={() => load(t)}>
                      <Download size={13} />
                    </button>
                    <button class="icon-btn !h-6 !w-6" title="Delete template" aria-label={`Delete ${t.name}`} onClick={() => remove(t)}>
                      <Trash2 size={13} />
                    </button>
                    <button
                      class="btn btn-sm"
                      title={props.connected ? "Send this template now" : "Connect first"}
                      disabled={!props.connected}
                      onClick={() => void send(props.tab.id, t.format, t.payload, templateNote(t.name), [])}
                      data-testid="ws-template-send"
                    >
                      Send
                    </button>
                  </div>
                )}
              </For>
            </Show>
          </div>
          <div class="mt-2 flex items-center gap-2">
            <input
              class="field !h-8 min-w-0 flex-1 text-sm"
              aria-label="Template name"
              placeholder={`Name · ${defaultTemplateName(ws().draft, templates().length)}`}
              value={name()}
              onInput={(e) => setName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") save();
              }}
              data-testid="ws-template-name-field"
            />
            <button class="btn btn-sm" title="Save the composer's message as a template" onClick={save} data-testid="ws-template-save">
              Save current
            </button>
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover>
  );
}
