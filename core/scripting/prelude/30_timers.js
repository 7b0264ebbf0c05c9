  let lastTimerId = 0;
  const clearedTimers = new Set();

  global.setTimeout = function (callback, ms, ...args) {
    const id = ++lastTimerId;
    native.sleep(Number(ms) || 0, id).then(() => {
      if (clearedTimers.has(id)) return;
      if (typeof callback === "function") callback(...args);
    });
    return id;
  };

  global.clearTimeout = function (id) {
    if (typeof id !== "number") return;
    clearedTimers.add(id);
    native.cancelSleep(id);
  };
