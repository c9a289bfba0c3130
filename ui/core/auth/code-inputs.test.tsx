import "@/i18n";
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { OtpInput, otpCode } from "./otp-input";
import { PinInput } from "./pin-input";

function Pin() {
  const [value, setValue] = useState("");
  return (
    <>
      <PinInput value={value} onChange={setValue} length={4} visible={false} label="PIN" />
      <output>{value}</output>
    </>
  );
}

function Otp() {
  const [boxes, setBoxes] = useState(["", "", ""]);
  return (
    <>
      <OtpInput boxes={boxes} onChange={setBoxes} label="Código" />
      <output>{otpCode(boxes, 3)}</output>
    </>
  );
}

/** The boxes of a group, always as many as asked for. */
function boxes(name: string): [HTMLInputElement, HTMLInputElement, HTMLInputElement] {
  const [a, b, c] = screen.getAllByLabelText<HTMLInputElement>(new RegExp(`^${name} \\d$`));
  if (!a || !b || !c) throw new Error(`missing boxes of ${name}`);
  return [a, b, c];
}
const allBoxes = (name: string) => screen.getAllByLabelText(new RegExp(`^${name} \\d$`));
const shown = () => allBoxes("PIN").map((b) => (b as HTMLInputElement).value);

describe("PinInput", () => {
  it("closes up a skipped box: 1 in the first and 3 in the third give 13", () => {
    render(<Pin />);
    fireEvent.change(boxes("PIN")[0], { target: { value: "1" } });
    fireEvent.change(boxes("PIN")[2], { target: { value: "3" } });
    expect(screen.getByText("13")).toBeInTheDocument();
    expect(shown()).toEqual(["1", "3", "", ""]);
  });

  it.each([
    ["a non-digit", "a", ["", "", "", ""]],
    ["several characters, keeping the last digit", "4x7y", ["7", "", "", ""]],
  ])("keeps only digits when typing %s", (_, typed, expected) => {
    render(<Pin />);
    fireEvent.change(boxes("PIN")[0], { target: { value: typed } });
    expect(shown()).toEqual(expected);
  });

  it("moves focus forward after a digit and back on Backspace in an empty box, deleting nothing", () => {
    render(<Pin />);
    const [first, second, third] = boxes("PIN");
    first.focus();
    fireEvent.change(first, { target: { value: "5" } });
    expect(document.activeElement).toBe(second);
    fireEvent.change(second, { target: { value: "6" } });
    expect(document.activeElement).toBe(third);
    fireEvent.keyDown(third, { key: "Backspace" });
    expect(document.activeElement).toBe(second);
    expect(shown()).toEqual(["5", "6", "", ""]);
  });

  it("masks the digits", () => {
    render(<Pin />);
    expect(allBoxes("PIN").map((b) => b.getAttribute("type"))).toEqual(Array(4).fill("password"));
  });
});

describe("OtpInput", () => {
  it("accepts one digit per box, ignores anything else and joins the boxes", () => {
    render(<Otp />);
    const [a, b, c] = boxes("Código");
    fireEvent.change(a, { target: { value: "x" } });
    fireEvent.change(a, { target: { value: "4" } });
    expect(document.activeElement).toBe(b);
    fireEvent.change(c, { target: { value: "2" } });
    expect(screen.getByText("42")).toBeInTheDocument();
    fireEvent.keyDown(b, { key: "Backspace" });
    expect(document.activeElement).toBe(a);
    expect(allBoxes("Código").map((x) => (x as HTMLInputElement).value)).toEqual(["4", "", "2"]);
  });
});
