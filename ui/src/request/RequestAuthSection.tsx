import { Show } from "solid-js";
import type { RequestTabState } from "../workbench/tab_types";
import { AuthEditor } from "../auth/AuthEditor";
import { authOwnerLabel } from "../auth/auth_rules";
import { collectionState } from "../collections/collection_store";
import { tabNotReadableReasons, tabOtherOwnerFields } from "../collections/file_notes";
import { setActiveTabAuthField, setActiveTabAuthType } from "../workbench/tab_actions";
import { inheritedAuthOfTab } from "./request_auth";
import { requestIdOf } from "../workbench/tab_identity";

/** The auth editor of a request tab: inheritance allowed, from the folders and the
 *  collection of the saved request (an unsaved tab from its collection, a tab in no
 *  collection nothing). */
export function RequestAuthSection(props: { tab: RequestTabState }) {
  const inherited = () => inheritedAuthOfTab(collectionState.collections, props.tab);
  // One editor per tab: its revealed secrets and tool results never carry over to another.
  return (
    <Show when={props.tab.id} keyed>
      {(_id) => (
        <AuthEditor
          auth={props.tab.auth}
          allowInherit
          inherited={inherited()}
          ownerLabel={authOwnerLabel("Request", props.tab.name)}
          otherOwnerFields={tabOtherOwnerFields(collectionState.collections, props.tab, "auth")}
          notReadableReasons={tabNotReadableReasons(collectionState.collections, props.tab, "auth")}
          revealTab={props.tab}
          previewOwner={{ kind: "request", requestId: requestIdOf(props.tab), collectionId: props.tab.collection_id ?? null }}
          onChange={(_next, edit) => {
            if (edit.kind === "type") setActiveTabAuthType(edit.type);
            else setActiveTabAuthField(edit.section, edit.field, edit.value);
          }}
        />
      )}
    </Show>
  );
}
