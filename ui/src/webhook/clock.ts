// A clock for relative times: the current time, renewed every 5 seconds while the
// component that asked for it lives.

import { createSignal, onCleanup } from "solid-js";

export function useFiveSecondClock(): () => number {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), 5000);
  onCleanup(() => clearInterval(timer));
  return now;
}
