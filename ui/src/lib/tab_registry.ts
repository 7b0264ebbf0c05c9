// The models of open tabs by tab id (a connection, a call): views that read through `get`
// follow every change of the registry; the stores' own logic reads through `peek`.

import { createSignal, type Accessor } from "solid-js";

export class TabRegistry<M> {
  private readonly models = new Map<string, M>();
  private readonly counter = createSignal(0);

  /** The registry's change counter. */
  readonly version: Accessor<number> = this.counter[0];

  private changed(): void {
    this.counter[1]((n) => n + 1);
  }

  /** The tab's model, or undefined; a view reading it follows the registry's changes. */
  get(tabId: string): M | undefined {
    this.version();
    return this.models.get(tabId);
  }

  /** The tab's model, or undefined, without following the registry. */
  peek(tabId: string): M | undefined {
    return this.models.get(tabId);
  }

  /** The tab id the model is kept under, or undefined once it has gone. */
  keyOf(model: M): string | undefined {
    for (const [key, m] of this.models) if (m === model) return key;
    return undefined;
  }

  set(tabId: string, model: M): void {
    this.models.set(tabId, model);
    this.changed();
  }

  delete(tabId: string): void {
    this.models.delete(tabId);
    this.changed();
  }

  /** The tab was saved under a new id: its model, if any, follows. */
  rekey(oldId: string, newId: string): void {
    if (oldId === newId) return;
    const model = this.models.get(oldId);
    if (model === undefined) return;
    this.models.delete(oldId);
    this.models.set(newId, model);
    this.changed();
  }
}
