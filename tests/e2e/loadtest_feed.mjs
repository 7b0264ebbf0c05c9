// A load-test view fed by the test itself: the page's bridge answers loadtest_start without an
// engine run, and the events handed to window.__feed reach the view as the run's channel.

/** In the page (an init script): answers loadtest_start itself with `runId` and keeps the
 *  run's channel receiver as window.__feed, for a page fed load-test events of its own. */
export function feedOfItsOwn(runId) {
  let bridge;
  const receivers = new Map();
  Object.defineProperty(window, "__CORVANITE_BRIDGE__", {
    configurable: true,
    get: () => bridge,
    set: (given) => {
      const invoke = given.invoke.bind(given);
      const register = given.registerChannel.bind(given);
      given.registerChannel = (receive) => {
        const id = register(receive);
        receivers.set(id, receive);
        return id;
      };
      given.invoke = (cmd, args) => {
        if (cmd === "loadtest_start") {
          const channel = args.onEvent;
          const id = typeof channel === "object" && channel !== null ? channel.id : Number(String(channel).split(":")[1]);
          let index = 0;
          window.__feed = (message) => receivers.get(id)({ index: index++, message });
          return Promise.resolve(runId);
        }
        if (cmd === "loadtest_cancel") return Promise.resolve(true);
        return invoke(cmd, args);
      };
      bridge = given;
    },
  });
}
