// Tests load modules one by one, so an import from the icon package's index
// evaluates every one of its ~2,500 icon modules again for each test file.
// This plugin points each named icon import at the icon's own module instead,
// which is what the page bundle keeps of the index after tree shaking. The
// page build (vite.config.ts) uses it too, to skip compiling the unused ones.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

const PACKAGE = "lucide-solid";
const IMPORT = /import\s*\{([^}]*)\}\s*from\s*["']lucide-solid["'];?/g;

// Export name -> icon module name, read from the package's own index files,
// whose lines run `import { default as defaultN } from "./name"` (or
// "../icons/name") and later `defaultN as ExportName`.
function iconModules(sourceDir: string): Map<string, string> {
  const names = new Map<string, string>();
  for (const file of ["icons/index.jsx", "aliases/aliases.jsx"]) {
    const text = readFileSync(join(sourceDir, file), "utf8");
    const local = new Map<string, string>();
    for (const m of text.matchAll(/default as (default\d+)\s*\}\s*from\s*"(?:\.\/|\.\.\/icons\/)([a-z0-9-]+)"/g)) {
      local.set(m[1], m[2]);
    }
    for (const m of text.matchAll(/\b(default\d+) as ([A-Za-z0-9_]+)/g)) {
      const module = local.get(m[1]);
      if (module !== undefined && !names.has(m[2])) names.set(m[2], module);
    }
  }
  return names;
}

export function iconImports(root: string): Plugin {
  // The package's CommonJS entry is dist/cjs/lucide-solid.js.
  const entry = createRequire(join(root, "package.json")).resolve(PACKAGE);
  const packageDir = dirname(dirname(dirname(entry)));
  const modules = iconModules(join(packageDir, "dist", "source"));
  return {
    name: "corvanite-icon-imports",
    enforce: "pre",
    transform(code, id) {
      if (id.includes("/node_modules/") || !code.includes(PACKAGE)) return null;
      let changed = false;
      const out = code.replace(IMPORT, (whole, list: string) => {
        const lines: string[] = [];
        for (const part of list.split(",").map((s) => s.trim()).filter(Boolean)) {
          const m = /^([A-Za-z0-9_]+)(?:\s+as\s+([A-Za-z0-9_]+))?$/.exec(part);
          const module = m ? modules.get(m[1]) : undefined;
          if (!m || module === undefined) return whole;
          lines.push(`import ${m[2] ?? m[1]} from "${PACKAGE}/icons/${module}";`);
        }
        changed = true;
        return lines.join(" ");
      });
      return changed ? { code: out, map: null } : null;
    },
  };
}
