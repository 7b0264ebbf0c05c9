// The export records as the engine describes them.

export type ExportFormat = "corvanite" | "postman" | "insomnia" | "bruno";
export type SecretMode = "placeholder" | "include" | "omit";

export interface ExportOptions {
  format: ExportFormat;
  collection_ids: string[];
  environment_ids: string[];
  secrets: SecretMode;
}

export interface ExportPlan {
  single_file: boolean;
  file_names: string[];
  extension: string;
  secrets_in_plain_text: number;
  warnings: string[];
}

export interface ExportResult {
  files: string[];
  collections: number;
  environments: number;
  requests: number;
  warnings: string[];
}
