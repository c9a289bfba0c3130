import type { ReactNode } from "react";
import { cn } from "@/core/lib/cn";

const tones = {
  error: "border-destructive/30 bg-destructive/10 text-destructive",
  success: "border-success/30 bg-success/10 text-success",
  info: "border-border bg-muted text-muted-foreground",
};

/** A coloured line or box inside a form: errors red, confirmations green, information grey. */
export function Notice({ tone, children }: { tone: keyof typeof tones; children: ReactNode }) {
  return (
    <p
      role={tone === "error" ? "alert" : "status"}
      className={cn("rounded-md border px-3 py-2 text-sm", tones[tone])}
    >
      {children}
    </p>
  );
}
