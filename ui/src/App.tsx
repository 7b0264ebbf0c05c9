import { Route, Router } from "@solidjs/router";
import type { JSX } from "solid-js";
import { AppRoot } from "./shell/AppRoot";

/** Every path shows the workbench. */
export default function App(): JSX.Element {
  return (
    <Router>
      <Route path="/" component={AppRoot} />
      <Route path="*404" component={AppRoot} />
    </Router>
  );
}
