import { describe, expect, it } from "vitest";
import { deriveProfile } from "./user";
import {
  VALIDATION_MESSAGES as M,
  normalizeGmailPart,
  recoverPinSchema,
  registerSchema,
  signInSchema,
} from "./validation";

/** The first message per field, as the forms show it. */
function messages(
  schema: typeof registerSchema | typeof signInSchema | typeof recoverPinSchema,
  values: object,
) {
  const result = schema.safeParse(values);
  if (result.success) return {};
  const first: Record<string, string> = {};
  for (const issue of result.error.issues) first[String(issue.path[0])] ??= issue.message;
  return first;
}

describe("Gmail field normalisation", () => {
  it.each([
    ["John.Doe@anything.example", "john.doe"],
    ["  Ana  ", "ana"],
    ["a@b@c", "a"],
    ["@gmail.com", ""],
  ])("stores %j as %j", (typed, kept) => {
    expect(normalizeGmailPart(typed)).toBe(kept);
  });
});

describe("validation table", () => {
  const valid = { firstName: "Ana", lastName: "López", gmail: "ana.lopez", pin: "1234" };

  it.each([
    ["an empty address", { gmail: "" }, { gmail: M.EMAIL_REQUIRED }],
    ["an address starting with a digit", { gmail: "1john" }, { gmail: M.EMAIL_PATTERN }],
    ["consecutive dots", { gmail: "john..doe" }, { gmail: M.EMAIL_PATTERN }],
    ["a trailing dot", { gmail: "john." }, { gmail: M.EMAIL_PATTERN }],
    ["a single letter", { gmail: "j" }, {}],
    ["letters, digits and single dots", { gmail: "j0hn.d0e.x1" }, {}],
    ["an empty PIN", { pin: "" }, { pin: M.PIN_REQUIRED }],
    ["a short PIN", { pin: "123" }, { pin: M.PIN_FORMAT }],
    ["a PIN with a letter", { pin: "12a4" }, { pin: M.PIN_FORMAT }],
    [
      "empty names",
      { firstName: "", lastName: "" },
      { firstName: M.FIRST_NAME_REQUIRED, lastName: M.LAST_NAME_REQUIRED },
    ],
    [
      "one-letter names",
      { firstName: "A", lastName: "L" },
      { firstName: M.FIRST_NAME_MIN, lastName: M.LAST_NAME_MIN },
    ],
    [
      "names of 51 characters",
      { firstName: "a".repeat(51), lastName: "b".repeat(51) },
      { firstName: M.FIRST_NAME_MAX, lastName: M.LAST_NAME_MAX },
    ],
    [
      "names of 50 characters counting spaces",
      { firstName: `${"a".repeat(48)}  `, lastName: " b" },
      {},
    ],
  ])("registration with %s", (_, change, expected) => {
    expect(messages(registerSchema, { ...valid, ...change })).toEqual(expected);
  });

  it("checks only the address and PIN at sign-in and only the address for recovery", () => {
    expect(messages(signInSchema, { gmail: "", pin: "" })).toEqual({
      gmail: M.EMAIL_REQUIRED,
      pin: M.PIN_REQUIRED,
    });
    expect(messages(recoverPinSchema, { gmail: "1x" })).toEqual({ gmail: M.EMAIL_PATTERN });
  });
});

describe("UserProfile", () => {
  it.each([
    ["  Ana   María  López ", "Ana", "María López"],
    ["Ana", "Ana", ""],
  ])("splits %j into %j and %j", (fullName, firstName, lastName) => {
    const user = {
      id: "1",
      email: "a@gmail.com",
      fullName,
      isVerified: true,
      onboardingCompleted: true,
      balanceSeconds: 0,
      createdAt: "",
    };
    expect(deriveProfile(user)).toEqual({ firstName, lastName, email: "a@gmail.com" });
  });
});
