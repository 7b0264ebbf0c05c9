import { Search } from "lucide-solid";

/** A text field with a search glass that filters a list as the user types; `compact` is
 *  the short form of a side list's header. */
export function FilterField(props: {
  value: string;
  onInput: (text: string) => void;
  placeholder: string;
  label?: string;
  compact?: boolean;
  class?: string;
  testId?: string;
}) {
  return (
    <label class={`relative flex items-center ${props.class ?? ""}`}>
      <Search size={props.compact ? 13 : 14} class="pointer-events-none absolute left-2 text-muted" />
      <input
        class={props.compact ? "field !h-7 w-full !pl-7 text-sm" : "field w-full !pl-7"}
        placeholder={props.placeholder}
        aria-label={props.label ?? props.placeholder}
        spellcheck={false}
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        data-testid={props.testId}
      />
    </label>
  );
}
