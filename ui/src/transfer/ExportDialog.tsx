// The export dialog: format, collections, environments and secret treatment; the plan
// the engine computes for those choices; then the file or folder and the export itself.

import { createEffect, createSignal, For, on, onCleanup, Show } from "solid-js";
import { createStore } from "solid-js/store";
import * as Dialog from "@kobalte/core/dialog";
import { TriangleAlert, Upload } from "lucide-solid";
import { commands, type ExportPlan } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { openDialog, saveDialog } from "../bridge/plugins";
import { collectionState } from "../collections/collection_store";
import { environmentState } from "../environments/environment_store";
import { showToast } from "../workbench/toasts";
import { showPickerFailed } from "../ui/picker_failed";
import { asCoreError } from "../workbench/types";
import { CheckRow } from "./CheckRow";
import { ChoiceCards } from "./ChoiceCards";
import {
  allOrNoneLabel,
  applyAllOrNone,
  exportOptions,
  FORMAT_CARDS,
  initialExportChoices,
  nothingSelected,
  PLAN_DELAY_MS,
  SECRET_CARDS,
  secretCount,
  ticked,
  type ExportChoices,
} from "./export_choices";
import { debounce, LatestCall } from "./latest_call";
import { pickedPaths } from "./file_choices";
import { DialogHeader } from "../ui/DialogHeader";
import { WarningLine } from "./TransferParts";
import { closeExportDialog, exportDialog, type ExportDialogState } from "./transfer_store";
import { countText, exportButtonLabel, exportCompleteMessage, plainSecretsWarning, planHeading, planNames } from "./transfer_texts";

export function ExportDialog() {
  return (
    <Dialog.Root open={exportDialog() !== null} onOpenChange={(open) => !open && closeExportDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={exportDialog()} keyed>
          {(state) => <ExportDialogContent state={state} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ListHeading(props: { title: string; selected: string[]; all: string[]; onChange: (ids: string[]) => void }) {
  return (
    <div class="flex h-6 items-center justify-between">
      <h3 class="text-sm font-semibold uppercase tracking-wide text-secondary">{props.title}</h3>
      <Show when={allOrNoneLabel(props.selected, props.all)}>
        {(label) => (
          <button class="text-sm text-accent hover:underline" onClick={() => props.onChange(applyAllOrNone(props.selected, props.all))}>
            {label()}
          </button>
        )}
      </Show>
    </div>
  );
}

function PlanBox(props: { plan: ExportPlan }) {
  const names = () => planNames(props.plan.file_names);
  return (
    <div class="flex flex-col gap-1.5 rounded-xl border border-subtle bg-panel p-3" data-testid="export-plan">
      <div class="text-md text-primary">{planHeading(props.plan.single_file, props.plan.file_names.length)}</div>
      <ul class="flex flex-col">
        <For each={names().shown}>{(name) => <li class="select-text truncate font-mono text-code text-secondary">{name}</li>}</For>
      </ul>
      <Show when={names().more}>{(more) => <div class="text-sm text-secondary">{more()}</div>}</Show>
      <Show when={props.plan.secrets_in_plain_text > 0}>
        <div class="flex items-start gap-2 text-md text-error" data-testid="export-plain-secrets">
          <TriangleAlert size={14} class="mt-0.5 shrink-0" />
          <span>{plainSecretsWarning(props.plan.secrets_in_plain_text)}</span>
        </div>
      </Show>
      <Show when={props.plan.warnings.length > 0}>
        <ul class="flex flex-col gap-1">
          <For each={props.plan.warnings}>{(w) => <WarningLine text={w} />}</For>
        </ul>
      </Show>
    </div>
  );
}

function ExportDialogContent(props: { state: ExportDialogState }) {
  const [choices, setChoices] = createStore<ExportChoices>(initialExportChoices(collectionState.collections, props.state.collectionId));
  const [plan, setPlan] = createSignal<ExportPlan | null>(null);
  // The plan shown stays until the next one arrives, but only the plan of the current
  // choices may be exported: an earlier one can name another format's files.
  const [planCurrent, setPlanCurrent] = createSignal(false);
  const [error, setError] = createSignal("");
  const [exporting, setExporting] = createSignal(false);
  const plans = new LatestCall();
  const pause = debounce(PLAN_DELAY_MS);
  onCleanup(() => {
    plans.invalidate();
    pause.cancel();
  });

  const collectionIds = () => collectionState.collections.map((c) => c.id);
  const environmentIds = () => environmentState.environmentDetails.map((e) => e.id);

  createEffect(
    on(
      () => [choices.format, choices.secrets, choices.collectionIds.join("\n"), choices.environmentIds.join("\n")],
      () => {
        const ticket = plans.begin();
        pause.cancel();
        setPlanCurrent(false);
        setError("");
        if (nothingSelected(choices) || !isDesktop()) {
          setPlan(null);
          return;
        }
        const options = exportOptions(choices);
        pause.schedule(async () => {
          const reply = await commands.exportCollectionsPlan(options);
          if (!plans.isCurrent(ticket)) return;
          if (reply.status !== "ok") {
            setPlan(null);
            setError(asCoreError(reply.error).message);
            return;
          }
          setPlan(reply.data);
          setPlanCurrent(true);
        });
      },
    ),
  );

  const chooseTarget = async (current: ExportPlan): Promise<string | null> => {
    if (current.single_file) {
      return saveDialog({ title: "Save export", defaultPath: current.file_names[0], filters: [{ name: "JSON", extensions: ["json"] }] });
    }
    return pickedPaths(await openDialog({ title: "Choose a folder for the exported files", directory: true }))[0] ?? null;
  };

  const runExport = async () => {
    const current = plan();
    if (!current || !planCurrent() || exporting() || nothingSelected(choices)) return;
    let target: string | null;
    try {
      target = await chooseTarget(current);
    } catch (e) {
      showPickerFailed(e);
      return;
    }
    if (!target) return;
    setExporting(true);
    setError("");
    const reply = await commands.exportCollections(exportOptions(choices), target);
    setExporting(false);
    if (reply.status !== "ok") {
      setError(asCoreError(reply.error).message);
      return;
    }
    showToast({ kind: "success", title: "Export complete", message: exportCompleteMessage(reply.data, current.single_file, target), filePath: target });
    closeExportDialog();
  };

  const disabled = () => plan() === null || !planCurrent() || exporting() || nothingSelected(choices);

  return (
    <Dialog.Content
      class="fixed left-1/2 top-[3vh] z-50 flex max-h-[94vh] w-[min(720px,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
      data-testid="export-dialog"
    >
      <DialogHeader icon={<Upload size={17} />} title="Export" description="Share collections and environments, or move them to another tool." />
      <div class="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-5 py-3" data-testid="export-body">
        <section class="flex flex-col gap-2">
          <h3 class="text-sm font-semibold uppercase tracking-wide text-secondary">Format</h3>
          <ChoiceCards label="Export format" cards={FORMAT_CARDS} value={choices.format} onChange={(v) => setChoices("format", v)} columns={2} />
        </section>
        <div class="grid grid-cols-2 gap-4">
          <section class="flex min-w-0 flex-col gap-1">
            <ListHeading title="Collections" selected={choices.collectionIds} all={collectionIds()} onChange={(ids) => setChoices("collectionIds", ids)} />
            <div class="max-h-[180px] overflow-y-auto rounded-xl border border-subtle p-1" data-testid="export-collections">
              <For each={collectionState.collections} fallback={<p class="px-2 py-1.5 text-md text-secondary">No collections yet.</p>}>
                {(c) => (
                  <CheckRow
                    label={c.name}
                    detail={countText(c.requests.length, "request")}
                    checked={choices.collectionIds.includes(c.id)}
                    onChange={(v) => setChoices("collectionIds", ticked(choices.collectionIds, c.id, v, collectionIds()))}
                  />
                )}
              </For>
            </div>
          </section>
          <section class="flex min-w-0 flex-col gap-1">
            <ListHeading title="Environments" selected={choices.environmentIds} all={environmentIds()} onChange={(ids) => setChoices("environmentIds", ids)} />
            <div class="max-h-[180px] overflow-y-auto rounded-xl border border-subtle p-1" data-testid="export-environments">
              <For each={environmentState.environmentDetails} fallback={<p class="px-2 py-1.5 text-md text-secondary">No environments yet.</p>}>
                {(e) => {
                  const secrets = () => secretCount(e.variables);
                  return (
                    <CheckRow
                      label={e.name}
                      detail={secrets() > 0 ? `${secrets().toLocaleString()} secret` : undefined}
                      detailTitle="Has secret variables"
                      checked={choices.environmentIds.includes(e.id)}
                      onChange={(v) => setChoices("environmentIds", ticked(choices.environmentIds, e.id, v, environmentIds()))}
                    />
                  );
                }}
              </For>
            </div>
          </section>
        </div>
        <section class="flex flex-col gap-2">
          <h3 class="text-sm font-semibold uppercase tracking-wide text-secondary">Secrets</h3>
          <ChoiceCards label="Secret values" cards={SECRET_CARDS} value={choices.secrets} onChange={(v) => setChoices("secrets", v)} columns={3} />
          <p class="text-sm text-secondary">Applies to secret environment variables and to passwords, tokens and client secrets in request / folder / collection auth.</p>
        </section>
        <Show when={plan()}>{(p) => <PlanBox plan={p()} />}</Show>
        <Show when={error()}>
          <p class="select-text break-words text-md text-error" role="alert" data-testid="export-error">
            {error()}
          </p>
        </Show>
        <Show when={!isDesktop()}>
          <p class="text-sm text-muted">Exporting needs the Corvanite desktop app.</p>
        </Show>
      </div>
      <div class="flex items-center gap-2 border-t border-subtle px-5 py-3">
        <span class="flex-1 text-sm text-secondary" data-testid="export-nothing">
          {nothingSelected(choices) ? "Choose at least one collection or environment." : ""}
        </span>
        <button class="btn" onClick={closeExportDialog}>
          Cancel
        </button>
        <button class="btn btn-primary" disabled={disabled()} onClick={() => void runExport()} data-testid="export-button">
          {exportButtonLabel(exporting(), plan()?.single_file ?? true)}
        </button>
      </div>
    </Dialog.Content>
  );
}
