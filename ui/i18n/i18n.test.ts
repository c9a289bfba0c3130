import { afterEach, describe, expect, it } from "vitest";
import { i18next, setLanguage } from ".";
import { en } from "./en";
import { es } from "./es";
import { esSignedIn } from "./es-signed-in";
import "./signed-in";
import { KEY_CATALOGUE } from "./key-catalogue";

/** Every leaf path of a table; the list leaves count as one key each. */
function leafKeys(table: object, prefix = ""): string[] {
  return Object.entries(table).flatMap(([name, value]: [string, unknown]) =>
    typeof value === "object" && value !== null && !Array.isArray(value)
      ? leafKeys(value, `${prefix}${name}.`)
      : [`${prefix}${name}`],
  );
}

const t = (key: string, values?: Record<string, unknown>) =>
  values === undefined ? i18next.t(key) : i18next.t(key, values);

afterEach(async () => {
  await setLanguage("es");
});

describe("language tables", () => {
  const catalogue = Object.entries(KEY_CATALOGUE).flatMap(([path, names]) =>
    names.split(", ").map((name) => `${path}.${name}`),
  );

  it("hold exactly the catalogue's 604 keys, in both languages", () => {
    expect(catalogue).toHaveLength(604);
    expect(leafKeys({ ...es, ...esSignedIn }).sort()).toEqual([...catalogue].sort());
    expect(leafKeys(en).sort()).toEqual([...catalogue].sort());
  });

  it("give the five list leaves as lists", () => {
    const lists = catalogue.filter((key) => Array.isArray(i18next.t(key, { returnObjects: true })));
    expect(lists.sort()).toEqual([
      "interview.features",
      "onboarding.steps.extension.details",
      "onboarding.steps.privacy.details",
      "onboarding.steps.time.details",
      "onboarding.steps.welcome.details",
    ]);
    expect(i18next.t("interview.features", { returnObjects: true })).toEqual(
      esSignedIn.interview.features,
    );
  });
});

describe("lookup", () => {
  it("starts in Spanish and switches at once, ignoring unknown codes", async () => {
    expect(i18next.language).toBe("es");
    expect(t("auth.errors.login_generic")).toBe("Email o Pin incorrecto.");
    await setLanguage("fr");
    expect(i18next.language).toBe("es");
    await setLanguage("en");
    expect(t("auth.errors.login_generic")).toBe("We couldn’t sign you in. Please try again.");
  });

  it("falls back to Spanish, then to the key itself", async () => {
    await setLanguage("en");
    i18next.addResource("es", "translation", "only.in_spanish", "Solo en español");
    expect(t("only.in_spanish")).toBe("Solo en español");
    expect(t("no.such.key")).toBe("no.such.key");
  });
});

describe("placeholders", () => {
  it.each([
    ["a supplied value", "auth.otp.resend_in", { seconds: 42 }, "Reenviar en 42s"],
    ["a missing name, kept literally", "auth.otp.resend_in", undefined, "Reenviar en {{seconds}}s"],
    [
      "a name without a value, emptied",
      "auth.otp.resend_in",
      { seconds: undefined },
      "Reenviar en s",
    ],
    [
      "a value with markup, unescaped",
      "dashboard.greeting",
      { name: "<b>Ana</b> & co" },
      "Hola, <b>Ana</b> & co",
    ],
    [
      "several names",
      "auth.otp.description",
      { name: "Ana", count: 3, email: "ana@gmail.com" },
      "Hola Ana, enviamos un código de 3 dígitos al correo ana@gmail.com. Revisa tu bandeja de entrada o la carpeta de spam.",
    ],
  ])("fill %s", (_, key, values, text) => {
    expect(t(key, values)).toBe(text);
  });

  it("allow spaces inside the braces", () => {
    i18next.addResource("es", "translation", "test.spaced", "Hola {{ name }}");
    expect(t("test.spaced", { name: "Ana" })).toBe("Hola Ana");
  });
});
