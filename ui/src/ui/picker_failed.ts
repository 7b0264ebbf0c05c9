// A file dialog that could not be opened says so, with the reason the shell gave.

import { errorToast } from "../workbench/toasts";

export function showPickerFailed(error: unknown): void {
  errorToast("Could not open the file picker", error instanceof Error ? error.message : String(error));
}
