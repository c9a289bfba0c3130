import { useRef, type KeyboardEvent } from "react";

interface OtpInputProps {
  /** One entry per box: a digit or "". */
  boxes: readonly string[];
  onChange: (boxes: string[]) => void;
  label: string;
  disabled?: boolean;
}

/** Verification-code boxes: each holds one digit or nothing; other input is ignored. */
export function OtpInput({ boxes, onChange, label, disabled }: OtpInputProps) {
  const refs = useRef<(HTMLInputElement | null)[]>([]);

  const input = (index: number, raw: string) => {
    if (!/^\d?$/.test(raw)) return;
    const next = [...boxes];
    next[index] = raw;
    onChange(next);
    if (raw && index < boxes.length - 1) refs.current[index + 1]?.focus();
  };

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && boxes[index] === "" && index > 0) {
      event.preventDefault();
      refs.current[index - 1]?.focus();
    }
  };

  return (
    <div role="group" aria-label={label} className="flex justify-center gap-3">
      {boxes.map((digit, index) => (
        <input
          key={index}
          ref={(el) => {
            refs.current[index] = el;
          }}
          aria-label={`${label} ${String(index + 1)}`}
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={1}
          disabled={disabled}
          value={digit}
          onChange={(e) => {
            input(index, e.target.value);
          }}
          onKeyDown={(e) => {
            keyDown(index, e);
          }}
          className="size-14 rounded-lg border border-input bg-card text-center text-2xl font-semibold tabular-nums shadow-xs focus-visible:border-ring focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring/30"
        />
      ))}
    </div>
  );
}

/** The code typed so far: the boxes joined, cut to `length` characters. */
export function otpCode(boxes: readonly string[], length: number): string {
  return boxes.join("").slice(0, length);
}
