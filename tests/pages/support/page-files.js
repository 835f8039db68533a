// The page files under some folders, recursively: those whose names match `pattern`, outside dependencies and the
// folders named in `skip`.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

export function filesUnder(folders, { pattern, skip = [] }) {
  const files = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== 'node_modules' && !skip.includes(entry.name)) walk(path);
      } else if (pattern.test(entry.name)) {
        files.push(path);
      }
    }
  };
  folders.forEach(walk);
  return files;
}
