// The Routes tab of a mock server's page: the route list beside the editor of the open route,
// or the help panel when none is open.

import { Match, Show, Switch } from "solid-js";
import type { MockServerStatus } from "../../gen/commands";
import { mockState } from "../mock_store";
import { newRouteTemplate } from "./route_model";
import { openRoute } from "./route_store";
import { RouteEditor } from "./RouteEditor";
import { RouteList } from "./RouteList";

function HelpPanel() {
  return (
    <div class="flex max-w-xl flex-col gap-3 p-6 text-sm text-secondary" data-testid="mock-route-help">
      <h2 class="text-base font-semibold text-primary">Pick a route on the left, or add one</h2>
      <p>
        A route answers a method and path such as <code class="font-mono">GET /users/:id</code>. <code class="font-mono">:id</code> matches any value, and the response can echo it
        back: <code class="font-mono">{'{"id": "{{request.path.id}}"}'}</code>.
      </p>
      <p>
        Like Postman examples, a route can have several responses (for example 200 Success and 404 Not found). Rules pick one from the request (for example “JSON field active
        equals true → 200, otherwise 401”), a Script can decide anything in JavaScript, and a client can ask for one with the header <code class="font-mono">x-mock-response-name</code> or{" "}
        <code class="font-mono">x-mock-response-code</code>.
      </p>
      <button type="button" class="btn btn-primary self-start" onClick={() => void openRoute("new")}>
        Add a route
      </button>
    </div>
  );
}

export function RoutesTab(props: { server: MockServerStatus }) {
  const serverId = () => props.server.config.id;
  const stored = (id: string) => mockState.routes[serverId()]?.find((r) => r.id === id);
  const error = () => mockState.routeErrors[serverId()];
  return (
    <div class="flex h-full min-h-0" data-testid="mock-routes-tab">
      <RouteList serverId={serverId()} />
      <Switch fallback={<HelpPanel />}>
        <Match when={error()}>
          <p class="select-text p-4 text-sm text-error" data-testid="mock-routes-error">
            {error()}
          </p>
        </Match>
        <Match when={mockState.editing === "new"}>
          {(() => {
            const template = newRouteTemplate();
            return <RouteEditor server={props.server} stored={() => template} isNew />;
          })()}
        </Match>
        <Match when={mockState.editing !== null && stored(mockState.editing)}>
          <Show when={mockState.editing} keyed>
            {(id) => <RouteEditor server={props.server} stored={() => stored(id) ?? mockState.routes[serverId()]![0]} isNew={false} />}
          </Show>
        </Match>
      </Switch>
    </div>
  );
}
