import type { JSX } from "solid-js";
import type { BadgeColour } from "../workbench/pills";

export function Pill(props: { colour: BadgeColour; title?: string; class?: string; testId?: string; children: JSX.Element }) {
  return (
    <span class={`pill pill-${props.colour} ${props.class ?? ""}`} title={props.title} data-testid={props.testId} data-colour={props.colour}>
      {props.children}
    </span>
  );
}
