import { createSignal } from "solid-js";
import { SIDEBAR_DEFAULT, SIDEBAR_HIDE_BELOW } from "./sidebar_size";
import { setSidebarVisible, setSidebarWidth, sidebarWidth } from "./sidebar";

export const [resizing, setResizing] = createSignal(false);

/** The handle on the sidebar's right edge: drag to resize, release below 140 px to hide,
 *  double-click to reset. */
export function SidebarResizer() {
  let startX = 0;
  let startWidth = 0;
  let lastRaw = 0;
  const end = () => {
    if (!resizing()) return;
    setResizing(false);
    if (lastRaw < SIDEBAR_HIDE_BELOW) {
      setSidebarWidth(startWidth);
      setSidebarVisible(false);
    }
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar (double-click to reset)"
      title="Resize sidebar (double-click to reset)"
      class="group relative z-10 -ml-0.75 w-1.25 shrink-0 cursor-col-resize"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture(e.pointerId);
        startX = e.clientX;
        startWidth = sidebarWidth();
        lastRaw = startWidth;
        setResizing(true);
      }}
      onPointerMove={(e) => {
        if (!resizing()) return;
        lastRaw = startWidth + (e.clientX - startX);
        setSidebarWidth(lastRaw);
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onDblClick={() => setSidebarWidth(SIDEBAR_DEFAULT)}
    >
      <span class="absolute inset-y-0 left-0.5 w-px bg-subtle group-hover:w-0.5 group-hover:bg-accent" classList={{ "!w-0.5 !bg-accent": resizing() }} />
    </div>
  );
}
