import { Eye, EyeOff, Mail } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/core/components/ui/button";
import { Input } from "@/core/components/ui/input";
import { Label } from "@/core/components/ui/label";
import { Spinner } from "@/core/components/ui/spinner";
import { PinInput } from "./pin-input";
import { AUTH_VALIDATION, PIN_VISIBILITY_LABELS, normalizeGmailPart } from "./validation";

/** The red line under a field; shown only once the field was left or a submit was tried. */
export function FieldError({ message }: { message: string | undefined }) {
  if (!message) return null;
  return <p className="text-xs text-destructive">{message}</p>;
}

/** A form's submit button; while the form is being sent it shows a spinner and "processing". */
export function SubmitButton({ busy, children }: { busy: boolean; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Button type="submit" size="lg" disabled={busy}>
      {busy ? (
        <>
          <Spinner />
          {t("auth.buttons.processing")}
        </>
      ) : (
        children
      )}
    </Button>
  );
}

interface FieldProps {
  value: string;
  onChange: (value: string) => void;
  onBlur: () => void;
  error: string | undefined;
}

/** The part of a Gmail address before the at sign; the domain is fixed beside it. */
export function GmailField({
  value,
  onChange,
  onBlur,
  error,
  hint,
}: FieldProps & { hint?: ReactNode }) {
  const { t } = useTranslation();
  const id = useId();
  return (
    <div className="grid gap-2">
      <Label htmlFor={id}>{t("auth.labels.gmail")}</Label>
      <div className="flex">
        <Input
          id={id}
          name="gmail"
          autoComplete="username"
          autoCapitalize="none"
          spellCheck={false}
          placeholder={t("auth.placeholders.gmail_user")}
          value={value}
          aria-invalid={error ? true : undefined}
          onChange={(e) => {
            onChange(normalizeGmailPart(e.target.value));
          }}
          onBlur={onBlur}
          className="rounded-r-none"
        />
        <div
          aria-disabled
          className="flex shrink-0 items-center gap-1.5 rounded-r-md border border-l-0 border-input bg-muted px-3 text-sm text-muted-foreground"
        >
          <Mail className="size-4" aria-hidden />@{AUTH_VALIDATION.EMAIL_DOMAIN}
        </div>
      </div>
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
      <FieldError message={error} />
    </div>
  );
}

/** PIN boxes with their label and the show/hide button. */
export function PinField({
  value,
  onChange,
  onBlur,
  error,
  label,
}: FieldProps & { label: string }) {
  const [visible, setVisible] = useState(false);
  return (
    <div className="grid gap-2">
      <div className="flex items-center justify-between">
        <Label asChild>
          <span>{label}</span>
        </Label>
        <Button
          variant="ghost"
          size="icon"
          aria-label={visible ? PIN_VISIBILITY_LABELS.HIDE : PIN_VISIBILITY_LABELS.SHOW}
          onClick={() => {
            setVisible((v) => !v);
          }}
        >
          {visible ? <EyeOff /> : <Eye />}
        </Button>
      </div>
      <PinInput
        value={value}
        onChange={onChange}
        onBlur={onBlur}
        length={AUTH_VALIDATION.PIN_LENGTH}
        visible={visible}
        label={label}
        invalid={Boolean(error)}
      />
      <FieldError message={error} />
    </div>
  );
}

/** A labelled text field. */
export function TextField({
  label,
  placeholder,
  autoComplete,
  value,
  onChange,
  onBlur,
  error,
}: FieldProps & { label: string; placeholder: string; autoComplete: string }) {
  const id = useId();
  return (
    <div className="grid gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        placeholder={placeholder}
        autoComplete={autoComplete}
        value={value}
        aria-invalid={error ? true : undefined}
        onChange={(e) => {
          onChange(e.target.value);
        }}
        onBlur={onBlur}
      />
      <FieldError message={error} />
    </div>
  );
}
