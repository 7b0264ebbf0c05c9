import type { DiffKind } from "../../gen/commands";
import { CHANGE_BADGES } from "./diff_texts";

/** An 18 px square mark of a change kind; the word is its tooltip. */
export function ChangeBadge(props: { kind: DiffKind }) {
  const badge = () => CHANGE_BADGES[props.kind] ?? CHANGE_BADGES.modified;
  return (
    <span
      class={`pill pill-${badge().colour} !h-4.5 !w-4.5 shrink-0 justify-center !p-0 font-mono`}
      title={badge().word}
      data-testid="change-badge"
      data-kind={props.kind}
    >
      {badge().mark}
    </span>
  );
}
