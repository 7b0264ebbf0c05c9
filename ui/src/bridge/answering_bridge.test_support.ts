// A stand-in for the desktop bridge in store tests.

import { vi } from "vitest";

/** Installs a bridge answering each command from the table (answers may be promises; a
 *  command without one fails as Internal) and returns the calls it records. */
export function answeringBridge(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  vi.stubGlobal("window", {
    __CORVANITE_BRIDGE__: {
      invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        if (!answer) throw { kind: "Internal", message: `no answer for ${cmd}` };
        return answer(args);
      },
      registerChannel: () => 1,
      unregisterChannel: () => {},
    },
  });
  return calls;
}
