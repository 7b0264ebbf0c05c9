  // Timeouts and intervals share one id sequence (the first id is 1). A cleared timeout's
  // id stays in `cancelledTimeouts` until its sleep ends; `intervals` maps an interval's id
  // to the id of the timeout that carries its next tick.
  let lastTimerId = 0;
  const cancelledTimeouts = new Set();
  const intervals = new Map();

  // A delay in milliseconds: 0 for anything that is not a number or is below 0.
  function timerDelay(ms) {
    const n = typeof ms === "symbol" ? NaN : Number(ms);
    return Number.isNaN(n) || n < 0 ? 0 : n;
  }

  // Runs `run` once the host's sleep of the delay ends, unless the timeout is cleared.
  function afterDelay(ms, run) {
    const id = ++lastTimerId;
    native.sleep(timerDelay(ms), id).then(() => {
      if (cancelledTimeouts.has(id)) {
        cancelledTimeouts.delete(id);
        return;
      }
      run();
    });
    return id;
  }

  function setTimeout(fn, ms, ...args) {
    return afterDelay(ms, () => {
      if (typeof fn !== "function") return;
      try {
        fn(...args);
      } catch (error) {
        reportAsyncError(error, "setTimeout callback");
      }
    });
  }

  function clearTimeout(id) {
    if (!Number.isInteger(id) || id < 1 || id > lastTimerId) return;
    cancelledTimeouts.add(id);
    native.cancelSleep(id);
  }

  // The next tick is scheduled only after the callback returns, so ticks never overlap.
  function setInterval(fn, ms, ...args) {
    const intervalId = ++lastTimerId;
    const tick = () => {
      if (!intervals.has(intervalId)) return;
      try {
        fn(...args);
      } catch (error) {
        intervals.delete(intervalId);
        reportAsyncError(error, "setInterval callback");
        return;
      }
      if (intervals.has(intervalId)) intervals.set(intervalId, afterDelay(ms, tick));
    };
    intervals.set(intervalId, afterDelay(ms, tick));
    return intervalId;
  }

  function clearInterval(id) {
    if (!intervals.has(id)) return;
    const nextTick = intervals.get(id);
    intervals.delete(id);
    if (nextTick !== undefined) clearTimeout(nextTick);
  }

  global.setTimeout = setTimeout;
  global.clearTimeout = clearTimeout;
  global.setInterval = setInterval;
  global.clearInterval = clearInterval;
