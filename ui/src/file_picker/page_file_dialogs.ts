// The dialog plugin's open and save commands, answered in the served page by its own
// picker. The options are read as the desktop shell reads them, and a bad option is
// refused with the same kind of text.

import { providePagePlugin } from "../bridge/host";
import type { DialogFilter } from "../bridge/plugins";
import { openPicker, type PickerAnswer, type PickerRequest } from "./picker_store";

function text(options: Record<string, unknown>, key: string): string {
  const value = options[key];
  if (value === undefined || value === null) return "";
  if (typeof value !== "string") throw `Dialog option \`${key}\` must be text`;
  return value;
}

function flag(options: Record<string, unknown>, key: string): boolean {
  const value = options[key];
  if (value === undefined || value === null) return false;
  if (typeof value !== "boolean") throw `Dialog option \`${key}\` must be true or false`;
  return value;
}

function filters(options: Record<string, unknown>): DialogFilter[] {
  const value = options.filters;
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw "Dialog `filters` must be a list";
  return value.map((f) => {
    const filter = f as { name?: unknown; extensions?: unknown } | null;
    if (typeof filter !== "object" || filter === null || typeof filter.name !== "string" || !Array.isArray(filter.extensions))
      throw "Each dialog filter needs a `name` and a list of `extensions`";
    if (!filter.extensions.every((e) => typeof e === "string")) throw "Filter extensions must be text";
    return { name: filter.name, extensions: [...(filter.extensions as string[])] };
  });
}

/** The picker request for `plugin:dialog|open` (`save` false) or `plugin:dialog|save`
 *  arguments ({options: {directory, multiple, title, filters, defaultPath}}). Throws the
 *  refusal text for a bad option. */
export function pickerRequestOf(args: Record<string, unknown> | undefined, save: boolean): PickerRequest {
  if (typeof args !== "object" || args === null) throw "Dialog arguments must be an object";
  const given = args.options;
  const options = (given ?? {}) as Record<string, unknown>;
  if (typeof options !== "object" || Array.isArray(options)) throw "Dialog `options` must be an object";
  const directory = !save && flag(options, "directory");
  return {
    mode: save ? "save" : directory ? "open-folder" : "open-files",
    multiple: !save && flag(options, "multiple"),
    title: text(options, "title") || (save ? "Save" : "Open"),
    filters: filters(options),
    defaultPath: text(options, "defaultPath"),
  };
}

function answerWith(save: boolean) {
  return (args: Record<string, unknown> | undefined): Promise<PickerAnswer> => {
    let request: PickerRequest;
    try {
      request = pickerRequestOf(args, save);
    } catch (refusal) {
      return Promise.reject(refusal);
    }
    return openPicker(request);
  };
}

/** The served page answers the open and save dialogs with its picker from now on. Returns
 *  the undo. */
export function providePageFileDialogs(): () => void {
  const undo = [providePagePlugin("plugin:dialog|open", answerWith(false)), providePagePlugin("plugin:dialog|save", answerWith(true))];
  return () => undo.forEach((u) => u());
}
