// Where focus goes back to when an overlay without a trigger element (the command
// palette, a confirmation opened by an action) closes: the element that had it before.

export interface FocusReturn {
  /** Notes the focused element; call when the overlay opens. */
  remember(): void;
  /** The close handler for Kobalte's onCloseAutoFocus: refocuses the noted element
   *  when it is still in the page. */
  restore(event: Event): void;
}

export function createFocusReturn(): FocusReturn {
  let previous: HTMLElement | null = null;
  return {
    remember() {
      const active = document.activeElement;
      previous = active instanceof HTMLElement && active !== document.body ? active : null;
    },
    restore(event) {
      event.preventDefault();
      const target = previous;
      previous = null;
      if (target?.isConnected) target.focus({ preventScroll: true });
    },
  };
}
