import { beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, MockRoute } from "../../gen/commands";
import { setToastState, toastState } from "../../workbench/toast_store";
import { mockState, setMockState, setMockStoreEnv } from "../mock_store";
import { deleteRoute, moveRoute, openRoute, replaceRoutes, routeUnsaved, saveRoute, setRouteEnabled, setRouteStoreEnv, setRouteUnsaved, type RouteStoreEnv } from "./route_store";

const route = (id: string, enabled = true) => ({ id, path: `/${id}`, enabled }) as MockRoute;
const ids = () => mockState.routes.m1.map((r) => (r.enabled ? r.id : `${r.id} off`));

/** An engine whose list replacement answers when told, so the list between can be seen. */
function fakeRoutes() {
  const asked: string[] = [];
  let answer: (reply: CommandReply<MockRoute[]>) => void = () => {};
  let confirmed = true;
  let saveReply: CommandReply<MockRoute> = { status: "ok", data: route("saved") };
  setRouteStoreEnv({
    confirm: async (title) => (asked.push(`confirm ${title}`), confirmed),
    reload: async (id) => void asked.push(`reload ${id}`),
    commands: {
      mockSetRoutes: (_server: string, routes: MockRoute[]) => (asked.push(`set ${routes.map((r) => r.id).join(",")}`), new Promise((resolve) => (answer = resolve))),
      mockSaveRoute: async () => saveReply,
      mockDeleteRoute: async () => ({ status: "ok", data: true }),
    } as unknown as RouteStoreEnv["commands"],
  });
  return {
    asked,
    answer: (reply: CommandReply<MockRoute[]>) => answer(reply),
    refuseConfirm: () => (confirmed = false),
    answerSave: (reply: CommandReply<MockRoute>) => (saveReply = reply),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the route operations", () => {
  beforeEach(() => {
    setMockStoreEnv({ desktop: () => true });
    setToastState("toasts", []);
    setMockState("routes", "m1", [route("a"), route("b"), route("c")]);
  });

  it("show a reorder or an Enabled change at once, keep the engine's answer, and put the old list back on a refusal", async () => {
    const cases: [() => Promise<boolean>, string[], CommandReply<MockRoute[]>, string[], string | null][] = [
      [() => moveRoute("m1", "b", -1), ["b", "a", "c"], { status: "ok", data: [route("b"), route("a"), route("c")] }, ["b", "a", "c"], null],
      [() => moveRoute("m1", "c", -1), ["a", "c", "b"], { status: "error", error: { kind: "StorageError", message: "disk full" } }, ["a", "b", "c"], "disk full"],
      [() => setRouteEnabled("m1", "a", false), ["a off", "b", "c"], { status: "ok", data: [route("a", false), route("b"), route("c")] }, ["a off", "b", "c"], null],
      [() => replaceRoutes("m1", [route("c")]), ["c"], { status: "error", error: { kind: "InvalidConfig", message: "bad route" } }, ["a", "b", "c"], "bad route"],
    ];
    for (const [run, shown, reply, after, failure] of cases) {
      setMockState("routes", "m1", [route("a"), route("b"), route("c")]);
      setToastState("toasts", []);
      const engine = fakeRoutes();
      const done = run();
      await settle();
      expect(ids(), "before the reply").toEqual(shown);
      engine.answer(reply);
      expect(await done).toBe(failure === null);
      expect(ids(), "after the reply").toEqual(after);
      expect(toastState.toasts.map((t) => [t.title, t.message])).toEqual(failure === null ? [] : [["Routes not saved", failure]]);
    }
    const engine = fakeRoutes();
    expect([await moveRoute("m1", "a", -1), await moveRoute("m1", "c", 1), engine.asked]).toEqual([false, false, []]);
  });

  it("opening another route asks only with unsaved changes, and a refusal keeps the open one", async () => {
    const engine = fakeRoutes();
    setMockState("editing", "a");
    expect(await openRoute("b")).toBe(true);
    expect([mockState.editing, engine.asked]).toEqual(["b", []]);
    setRouteUnsaved(true);
    expect(await openRoute("b")).toBe(true);
    expect(engine.asked).toEqual([]);
    engine.refuseConfirm();
    expect(await openRoute("new")).toBe(false);
    expect([mockState.editing, routeUnsaved(), engine.asked]).toEqual(["b", true, ["confirm Unsaved route"]]);
    fakeRoutes();
    setRouteUnsaved(true);
    expect(await openRoute(null)).toBe(true);
    expect([mockState.editing, routeUnsaved()]).toEqual([null, false]);
  });

  it("a save reloads the routes and opens the saved one; a refusal keeps what was open", async () => {
    const engine = fakeRoutes();
    setMockState("editing", "new");
    expect((await saveRoute("m1", route("")))?.id).toBe("saved");
    expect([mockState.editing, engine.asked]).toEqual(["saved", ["reload m1"]]);
    setMockState("editing", "new");
    engine.answerSave({ status: "error", error: { kind: "InvalidConfig", message: "Invalid regex in rule 1" } });
    expect(await saveRoute("m1", route(""))).toBeNull();
    expect(mockState.editing).toBe("new");
    expect(toastState.toasts.map((t) => [t.title, t.message])).toEqual([["Route not saved", "Invalid regex in rule 1"]]);
  });

  it("deleting the open route closes the editor; deleting another keeps it", async () => {
    fakeRoutes();
    setMockState("editing", "b");
    setRouteUnsaved(true);
    expect(await deleteRoute("m1", "a")).toBe(true);
    expect([ids(), mockState.editing, routeUnsaved()]).toEqual([["b", "c"], "b", true]);
    expect(await deleteRoute("m1", "b")).toBe(true);
    expect([ids(), mockState.editing, routeUnsaved()]).toEqual([["c"], null, false]);
  });
});
