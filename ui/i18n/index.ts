// The interface's two language tables and their lookup. Spanish is the language at every start
// (the choice is never stored) and the fallback for a key the current table lacks; a key found in
// neither table shows as the key itself. Placeholders are written {{name}} (spaces allowed inside
// the braces); a name that is not supplied at all stays in the text literally, a name supplied
// without a value becomes empty text, and values are inserted as they are (React escapes what it
// renders).
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { es } from "./es";
import { DEFAULT_LANGUAGE, LANGUAGES, isLanguageCode } from "./languages";

void i18next.use(initReactI18next).init({
  resources: { es: { translation: es } },
  lng: DEFAULT_LANGUAGE,
  fallbackLng: DEFAULT_LANGUAGE,
  supportedLngs: LANGUAGES.map((l) => l.code),
  // The first screens' Spanish texts are bundled, so the first render is already translated.
  initAsync: false,
  returnNull: false,
  interpolation: { escapeValue: false, skipOnVariables: true },
});

/**
 * Switches every visible text to `code`; any code outside LANGUAGES is ignored. The English table
 * is fetched on first use, so the first screen does not carry it.
 */
export async function setLanguage(code: string): Promise<void> {
  if (!isLanguageCode(code)) return;
  if (code === "en" && !i18next.hasResourceBundle("en", "translation")) {
    const { en } = await import("./en");
    i18next.addResourceBundle("en", "translation", en);
  }
  await i18next.changeLanguage(code);
}

export { i18next };
export { DEFAULT_LANGUAGE, LANGUAGES, isLanguageCode } from "./languages";
export type { LanguageCode } from "./languages";
