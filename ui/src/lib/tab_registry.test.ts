import { describe, expect, it } from "vitest";
import { createMemo, createRoot } from "solid-js";
import { TabRegistry } from "./tab_registry";

describe("TabRegistry", () => {
  it("keeps a model per tab; views reading through get follow set, delete and rekey", () => {
    createRoot((dispose) => {
      const registry = new TabRegistry<{ name: string }>();
      const a = { name: "a" };
      let reads = 0;
      const seen = createMemo(() => {
        reads++;
        return registry.get("t1")?.name;
      });
      const peeked = createMemo(() => registry.peek("t1")?.name);
      expect(seen()).toBeUndefined();
      registry.set("t1", a);
      expect(seen()).toBe("a");
      expect(peeked()).toBeUndefined();
      expect(registry.keyOf(a)).toBe("t1");

      registry.rekey("t1", "t2");
      expect(seen()).toBeUndefined();
      expect(registry.peek("t2")).toBe(a);
      expect(registry.keyOf(a)).toBe("t2");

      // Nothing under the old id, or the same id: nothing changes.
      const before = reads;
      registry.rekey("t9", "t1");
      registry.rekey("t2", "t2");
      expect(seen()).toBeUndefined();
      expect(reads).toBe(before);
      expect(registry.peek("t2")).toBe(a);

      registry.delete("t2");
      expect(registry.peek("t2")).toBeUndefined();
      expect(registry.keyOf(a)).toBeUndefined();
      expect(registry.version()).toBe(3);
      dispose();
    });
  });
});
