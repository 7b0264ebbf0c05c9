// The effect that tells a field to mark its references again: the active environment or
// the saved requests that chained values name have changed.

import { StateEffect } from "@codemirror/state";

export const refreshRefs = StateEffect.define<null>();
