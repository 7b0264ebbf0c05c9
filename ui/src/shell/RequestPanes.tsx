// The request editor beside the response of one tab. Loaded on its own (with the code
// editor it brings) once the engine has answered, which keeps the first script small.

import { RequestEditor } from "../request/RequestEditor";
import { ResponsePanel } from "../response/ResponsePanel";
import { SplitPanes } from "./SplitPanes";

export default function RequestPanes(props: { tabId: string }) {
  return (
    <SplitPanes
      leftId="request-editor-pane"
      rightId="response-inspector-pane"
      initialLeft={48}
      minPercent={25}
      left={<RequestEditor tabId={props.tabId} />}
      right={<ResponsePanel tabId={props.tabId} />}
    />
  );
}
