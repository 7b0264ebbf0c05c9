import { EmptyNote } from "../../ui/EmptyNote";
import { unavailableText } from "../../workbench/unavailable";

/** Saved collections need engine commands this engine does not offer. */
export function CollectionsSection() {
  return <EmptyNote testId="collections-unavailable">{unavailableText("The collection list")}</EmptyNote>;
}
