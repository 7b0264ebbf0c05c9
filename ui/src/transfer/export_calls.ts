// The engine's export commands, typed with the export records.

import { invoke, toReply, type CommandReply } from "../bridge/invoke";
import type { ExportOptions, ExportPlan, ExportResult } from "./export_types";

export const exportCommands = {
  exportCollectionsPlan: (options: ExportOptions): Promise<CommandReply<ExportPlan>> =>
    toReply(invoke<ExportPlan>("export_collections_plan", { options })),
  exportCollections: (options: ExportOptions, target: string): Promise<CommandReply<ExportResult>> =>
    toReply(invoke<ExportResult>("export_collections", { options, target })),
};
