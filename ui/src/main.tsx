import { render } from "solid-js/web";
import App from "./App";
import { commands } from "./gen/commands";
import { installBridge, isDesktop } from "./bridge/host";
import { applyTheme, readStoredTheme } from "./shell/theme";
import "./styles/index.css";

installBridge();
applyTheme(readStoredTheme());

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found in index.html");
render(() => <App />, root);

/** Shows the hidden main window once the page has rendered with its styles. A hidden
 *  web view may throttle animation frames, so the fonts promise (with a short timeout)
 *  decides, not requestAnimationFrame. */
async function signalReady(): Promise<void> {
  if (!isDesktop()) return;
  await Promise.race([document.fonts?.ready, new Promise((resolve) => setTimeout(resolve, 250))]);
  await commands.appReady();
}
void signalReady().catch(() => {});
