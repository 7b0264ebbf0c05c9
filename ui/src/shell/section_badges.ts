// The counts shown on the activity bar's section buttons, one reactive source per section.

import type { SectionId } from "../workbench/types";
import { webhookBadgeCount } from "../webhook/webhook_store";
import { chaosBadgeCount } from "../chaos/chaos_badge";
import { scheduleBadgeCount } from "../schedules/schedule_store";

export const SECTION_BADGES: Partial<Record<SectionId, () => number>> = {
  webhook: webhookBadgeCount,
  chaos: chaosBadgeCount,
  schedules: scheduleBadgeCount,
};

/** Nothing for 0, the count up to 99, then "99+". */
export function badgeText(count: number): string {
  if (count <= 0) return "";
  return count > 99 ? "99+" : String(count);
}
