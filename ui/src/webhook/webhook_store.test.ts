import { beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, WebhookHitSummary, WebhookInbox } from "../gen/commands";
import { setToastState, toastState } from "../workbench/toast_store";
import { groupNewHits, mergeListedHits } from "./webhook_merge";
import {
  clearInboxHits,
  handleWebhookEvent,
  loadInboxes,
  selectInbox,
  setWebhookStoreEnv,
  webhookBadgeCount,
  webhookState,
  type WebhookStoreEnv,
} from "./webhook_store";
import { hit, hitDetail, inbox } from "./webhook_fixtures.test_support";

const at = (s: number) => new Date(Date.parse("2026-12-28T09:00:00.000Z") + s * 1000).toISOString();

describe("merging hits", () => {
  it("groups a feed batch by inbox, newest first, skipping hits already held or repeated", () => {
    const held = { orders: [hit("h1")] } as Record<string, WebhookHitSummary[]>;
    const batch = [hit("h1"), hit("h2"), hit("g1", { inbox_id: "github" }), hit("h3"), hit("h2")];
    const groups = groupNewHits((id) => held[id] ?? [], batch);
    expect([...groups].map(([id, list]) => [id, list.map((h) => h.id)])).toEqual([
      ["orders", ["h3", "h2"]],
      ["github", ["g1"]],
    ]);
  });
  it("keeps local hits that arrived while the listing was read, once, in front", () => {
    const listed = [hit("b", { received_at: at(2) }), hit("a", { received_at: at(1) })];
    const held = [hit("c", { received_at: at(3) }), hit("b", { received_at: at(2) }), hit("old", { received_at: at(0) })];
    expect(mergeListedHits(listed, held).map((h) => h.id)).toEqual(["c", "b", "a"]);
    const many = Array.from({ length: 2001 }, (_, i) => hit(`n${i}`, { received_at: at(-i) }));
    expect(mergeListedHits(many, []).length).toBe(2000);
  });
});

function fakeEnv(inboxes: WebhookInbox[], listed: Record<string, WebhookHitSummary[]> = {}) {
  const calls: string[] = [];
  let inView = false;
  let clearReply: CommandReply<number> = { status: "ok", data: 0 };
  setWebhookStoreEnv({
    desktop: () => true,
    refreshHealth: () => {},
    inView: () => inView,
    later: () => 0,
    commands: {
      webhookListInboxes: async () => ({ status: "ok", data: inboxes }),
      webhookListHits: async (id: string) => {
        calls.push(`list ${id}`);
        return { status: "ok", data: listed[id] ?? [] };
      },
      webhookHitDetail: async (id: string) => {
        calls.push(`detail ${id}`);
        return { status: "ok", data: hitDetail(hit(id)) };
      },
      webhookClearHits: async (id: string) => {
        calls.push(`clear ${id}`);
        return clearReply;
      },
    } as unknown as WebhookStoreEnv["commands"],
  });
  return {
    calls,
    show: (shown: boolean) => (inView = shown),
    refuseClear: () => (clearReply = { status: "error", error: { kind: "StorageError", message: "locked" } }),
  };
}

describe("the webhook store's feed", () => {
  beforeEach(() => setToastState("toasts", []));

  it("counts hits of another inbox as new, and in the badge while the view is hidden", async () => {
    const engine = fakeEnv([inbox("default"), inbox("orders", { hit_count: 1 })]);
    await loadInboxes();
    expect(webhookState.selectedInboxId).toBe("default");
    handleWebhookEvent({ type: "hits", hits: [hit("a"), hit("b"), hit("c")] });
    expect(webhookState.unseenByInbox.orders).toBe(3);
    expect(webhookBadgeCount()).toBe(3);
    expect(webhookState.inboxes.find((i) => i.id === "orders")?.hit_count).toBe(4);
    expect(webhookState.hits.orders.map((h) => h.id)).toEqual(["c", "b", "a"]);
    await selectInbox("orders");
    expect(webhookState.unseenByInbox.orders).toBe(0);
    engine.show(true);
    handleWebhookEvent({ type: "hits", hits: [hit("d")] });
    expect(webhookState.unseenByInbox.orders).toBe(0);
    expect(webhookBadgeCount()).toBe(3);
  });

  it("shows a hit that comes by the feed and the listing once", async () => {
    fakeEnv([inbox("orders")], { orders: [hit("a", { received_at: at(1) })] });
    handleWebhookEvent({ type: "hits", hits: [hit("a", { received_at: at(1) })] });
    await loadInboxes();
    expect(webhookState.hits.orders.map((h) => h.id)).toEqual(["a"]);
    expect(webhookState.selectedHitId).toBe("a");
    handleWebhookEvent({ type: "hits", hits: [hit("a", { received_at: at(1) })] });
    expect(webhookState.hits.orders.length).toBe(1);
  });

  it("a refused clear is said and the inbox listed again", async () => {
    const engine = fakeEnv([inbox("orders", { hit_count: 1 })], { orders: [hit("a")] });
    await loadInboxes();
    engine.refuseClear();
    await clearInboxHits("orders");
    expect(toastState.toasts.map((t) => [t.title, t.message])).toEqual([["Could not clear hits", "locked"]]);
    expect(engine.calls.filter((c) => c.startsWith("list") || c.startsWith("clear"))).toEqual(["list orders", "clear orders", "list orders"]);
    expect(webhookState.hits.orders.map((h) => h.id)).toEqual(["a"]);
    expect(webhookState.inboxes[0].hit_count).toBe(1);
  });
});
