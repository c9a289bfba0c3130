/** The interface languages, in menu order; the same list offers the AI's response language. */
export const LANGUAGES = [
  { code: "es", labelKey: "common.language.spanish" },
  { code: "en", labelKey: "common.language.english" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];

export const DEFAULT_LANGUAGE: LanguageCode = "es";

export function isLanguageCode(value: string): value is LanguageCode {
  return LANGUAGES.some((l) => l.code === value);
}
