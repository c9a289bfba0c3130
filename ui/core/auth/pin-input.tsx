import { useRef, type KeyboardEvent } from "react";
import { cn } from "@/core/lib/cn";

interface PinInputProps {
  value: string;
  onChange: (value: string) => void;
  onBlur?: () => void;
  length: number;
  /** Masked unless true. */
  visible: boolean;
  /** Accessible name of the group; each box is named after it with its position. */
  label: string;
  invalid?: boolean;
  id?: string;
}

/**
 * One box per digit. The value is the concatenation of the boxes, so emptying or skipping a box
 * closes the gap when the boxes are drawn again from the value.
 */
export function PinInput({
  value,
  onChange,
  onBlur,
  length,
  visible,
  label,
  invalid,
  id,
}: PinInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const digits = Array.from({ length }, (_, i) => value[i] ?? "");

  const input = (index: number, raw: string) => {
    const digit = raw.replace(/\D/g, "").slice(-1);
    const next = [...digits];
    next[index] = digit;
    onChange(next.join(""));
    if (digit && index < length - 1) boxes.current[index + 1]?.focus();
  };

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && digits[index] === "" && index > 0) {
      event.preventDefault();
      boxes.current[index - 1]?.focus();
    }
  };

  return (
    <div role="group" aria-label={label} className="flex gap-2" id={id}>
      {digits.map((digit, index) => (
        <input
          // Boxes never reorder; the position is their identity.
          key={index}
          ref={(el) => {
            boxes.current[index] = el;
          }}
          aria-label={`${label} ${String(index + 1)}`}
          aria-invalid={invalid || undefined}
          type={visible ? "text" : "password"}
          inputMode="numeric"
          autoComplete="off"
          value={digit}
          onChange={(e) => {
            input(index, e.target.value);
          }}
          onKeyDown={(e) => {
            keyDown(index, e);
          }}
          onBlur={onBlur}
          className={cn(
            "size-12 rounded-md border border-input bg-card text-center text-lg font-semibold tabular-nums shadow-xs focus-visible:border-ring focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring/30",
            invalid && "border-destructive",
          )}
        />
      ))}
    </div>
  );
}
