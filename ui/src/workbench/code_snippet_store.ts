// The tab whose code-snippet dialog is open; the dialog is open while it names an existing tab.

import { createStore } from "solid-js/store";

export const [codeSnippetState, setCodeSnippetState] = createStore<{ codeSnippetTabId: string | null }>({
  codeSnippetTabId: null,
});
