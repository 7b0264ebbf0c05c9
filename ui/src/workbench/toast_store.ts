// The toasts on screen, oldest first (see toast_queue for the queue's rules).

import { createStore } from "solid-js/store";
import type { Toast } from "./toast_queue";

export const [toastState, setToastState] = createStore<{ toasts: Toast[] }>({ toasts: [] });
