export const es = {
  app: {
    loading: "{{product}} se está cargando…",
    runtime: {
      shell: "Ejecutándose en la aplicación de escritorio (versión {{version}}).",
      browser: "Ejecutándose en el navegador.",
    },
  },
};
