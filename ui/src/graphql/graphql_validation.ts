// Live validation of a GraphQL tab: 200 ms after the last change of the loaded schema, the
// query, the variables or the operation name, the engine checks the document; only the
// newest answer is kept.

import { createEffect, createMemo, on, onCleanup } from "solid-js";
import { commands, type CommandReply, type GraphqlSchemaInfo, type GraphqlValidation } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { graphqlSchemaState, graphqlValidation } from "./graphql_store";
import { automaticOperation } from "./graphql_texts";

export const VALIDATION_DELAY_MS = 200;

export interface ValidationInput {
  tabId: string;
  query: string;
  variables: string;
  operationName: string;
}

/** The input with the schema it is checked against (a refresh under the same key is another schema). */
interface Checked extends ValidationInput {
  info: GraphqlSchemaInfo | null;
}

const sameChecked = (a: Checked | null, b: Checked | null): boolean =>
  a === b ||
  (a !== null &&
    b !== null &&
    a.tabId === b.tabId &&
    a.query === b.query &&
    a.variables === b.variables &&
    a.operationName === b.operationName &&
    a.info === b.info);

export type ValidateCall = (schemaKey: string | null, query: string, variables: string, operationName: string) => Promise<CommandReply<GraphqlValidation>>;

/** Runs validations for the given input while the calling component lives. `chooseOperation`
 *  receives the first named operation when a validation leaves several unselected. */
export function createValidation(
  input: () => ValidationInput | null,
  chooseOperation: (tabId: string, name: string) => void,
  validate: ValidateCall = commands.graphqlValidate,
  desktop: () => boolean = isDesktop,
): void {
  let latest = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  // Writes that change none of these (the schema's loading flag, the list of tabs) ask nothing.
  const checked = createMemo<Checked | null>(
    () => {
      const i = input();
      return i && { ...i, info: graphqlSchemaState(i.tabId).info };
    },
    null,
    { equals: sameChecked },
  );
  createEffect(
    on(
      checked,
      (current) => {
        clearTimeout(timer);
        if (!current || !desktop()) return;
        const request = ++latest;
        timer = setTimeout(() => {
          void (async () => {
            let reply: CommandReply<GraphqlValidation>;
            try {
              reply = await validate(current.info?.key ?? null, current.query, current.variables, current.operationName);
            } catch {
              reply = { status: "error", error: { kind: "Internal", message: "" } };
            }
            if (request !== latest) return;
            const set = graphqlValidation(current.tabId)[1];
            if (reply.status === "error") {
              set(null);
              return;
            }
            set(reply.data);
            const name = automaticOperation(reply.data);
            if (name) chooseOperation(current.tabId, name);
          })();
        }, VALIDATION_DELAY_MS);
      },
    ),
  );
}
