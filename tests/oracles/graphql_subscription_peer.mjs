// GraphQL-over-WebSocket servers for the subscription tests, on 127.0.0.1:<port>. Every
// text message a client sends is appended, one per line, to <log>.
//
//   node graphql_subscription_peer.mjs graphql-ws <port> <log>
//     graphql-ws (graphql-transport-ws) on ws 8. A `token` of "refused" in the connection
//     params is refused (close 4403).
//   node graphql_subscription_peer.mjs legacy <port> <log> <pick>
//     subscriptions-transport-ws (graphql-ws) on its own ws 7, keep-alive every 200 ms;
//     <pick> "graphql-ws" makes ws pick that subprotocol, "default" keeps ws' own choice
//     (the first one offered).
//   node graphql_subscription_peer.mjs scripted <port> <log> <script JSON>
//     a plain ws 8 server that acts out a script: {"protocol": "first" | "none" | <name>,
//     "on": {<received type>: [action, ...]}} with the actions {"send": value},
//     {"raw": text}, {"close": [code, reason]} (or [] for a close without code),
//     {"destroy": true}, {"reset": true}, {"sleep": ms} and
//     {"every": ms, "times": n, "send": value}.
//
// Schemas: `countdown(from: Int!)` gives from, from-1, ..., 1 and completes; `ticker`
// gives 1, 2, 3, ... every 50 ms (at most 10,000).

import { appendFileSync } from "node:fs";
import { createRequire } from "node:module";

import { GraphQLInt, GraphQLNonNull, GraphQLObjectType, GraphQLSchema, GraphQLString, execute, subscribe } from "graphql";
import { useServer } from "graphql-ws/use/ws";
import { WebSocketServer } from "ws";

const require = createRequire(import.meta.url);
const [mode, portText, logPath, extra] = process.argv.slice(2);
const port = Number(portText);
const host = "127.0.0.1";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function log(line) {
  appendFileSync(logPath, line + "\n");
}

function logMessages(socket) {
  socket.on("message", (data, isBinary) => {
    if (!isBinary) log(data.toString());
  });
}

const schema = new GraphQLSchema({
  query: new GraphQLObjectType({ name: "Query", fields: { hello: { type: GraphQLString, resolve: () => "world" } } }),
  subscription: new GraphQLObjectType({
    name: "Subscription",
    fields: {
      countdown: {
        type: GraphQLInt,
        args: { from: { type: new GraphQLNonNull(GraphQLInt) } },
        subscribe: async function* (_root, { from }) {
          for (let n = from; n >= 1; n--) {
            await sleep(20);
            yield n;
          }
        },
        resolve: (value) => value,
      },
      ticker: {
        type: GraphQLInt,
        subscribe: async function* () {
          for (let n = 1; n <= 10000; n++) {
            await sleep(50);
            yield n;
          }
        },
        resolve: (value) => value,
      },
    },
  }),
});

function startGraphqlWs() {
  const wss = new WebSocketServer({ port, host });
  wss.on("connection", logMessages);
  useServer(
    {
      schema,
      onConnect: (ctx) => ctx.connectionParams?.token !== "refused",
    },
    wss,
  );
}

function startLegacy(pick) {
  const { SubscriptionServer } = require("subscriptions-transport-ws");
  // The ws that subscriptions-transport-ws itself depends on (7.x), not the top-level one.
  const legacyRequire = createRequire(require.resolve("subscriptions-transport-ws"));
  const WS7 = legacyRequire("ws");
  const options = { port, host };
  if (pick === "graphql-ws") options.handleProtocols = () => "graphql-ws";
  const wss = new WS7.Server(options);
  wss.on("connection", logMessages);
  SubscriptionServer.create({ schema, execute, subscribe, keepAlive: 200 }, wss);
}

async function act(socket, actions) {
  for (const action of actions) {
    if (socket.readyState !== socket.OPEN) return;
    if ("send" in action && "every" in action) {
      for (let i = 0; i < action.times && socket.readyState === socket.OPEN; i++) {
        socket.send(JSON.stringify(action.send));
        await sleep(action.every);
      }
    } else if ("send" in action) {
      socket.send(JSON.stringify(action.send));
    } else if ("raw" in action) {
      socket.send(action.raw);
    } else if ("close" in action) {
      socket.close(...action.close);
    } else if ("destroy" in action) {
      socket._socket.destroy();
    } else if ("reset" in action) {
      socket._socket.resetAndDestroy();
    } else if ("sleep" in action) {
      await sleep(action.sleep);
    }
  }
}

function startScripted(script) {
  const handleProtocols = (protocols) => {
    if (script.protocol === "none") return false;
    if (script.protocol === "first") return [...protocols][0];
    return script.protocol;
  };
  const wss = new WebSocketServer({ port, host, handleProtocols });
  wss.on("connection", (socket) => {
    socket.on("message", (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString();
      log(text);
      let type = "";
      try {
        type = JSON.parse(text).type ?? "";
      } catch {
        return;
      }
      const actions = script.on?.[type];
      if (actions) act(socket, actions);
    });
  });
}

if (mode === "graphql-ws") startGraphqlWs();
else if (mode === "legacy") startLegacy(extra);
else if (mode === "scripted") startScripted(JSON.parse(extra));
else {
  console.error(`unknown mode ${mode}`);
  process.exit(2);
}
