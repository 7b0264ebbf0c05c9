import { LoaderCircle } from "lucide-solid";

export function Spinner(props: { size?: number }) {
  return <LoaderCircle size={props.size ?? 16} class="spin text-accent" aria-hidden="true" />;
}
