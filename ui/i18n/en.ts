import type { es } from "./es";

export const en: typeof es = {
  app: {
    loading: "{{product}} is loading…",
    runtime: {
      shell: "Running inside the desktop app (version {{version}}).",
      browser: "Running in the browser.",
    },
  },
};
