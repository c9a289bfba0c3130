import { Star } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/core/components/ui/button";
import { Dialog, DialogContent, DialogTitle } from "@/core/components/ui/dialog";
import { Label } from "@/core/components/ui/label";
import { Textarea } from "@/core/components/ui/textarea";
import { cn } from "@/core/lib/cn";

const STARS = [1, 2, 3, 4, 5] as const;

interface FeedbackDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSubmit: (rating: number, text: string) => void;
  onSkip: () => void;
  isSubmitting: boolean;
}

/**
 * Star rating and an optional comment. Submitting resets both; skipping or closing keeps them for
 * the next time this dialog opens.
 */
export function FeedbackDialog({
  isOpen,
  onOpenChange,
  onSubmit,
  onSkip,
  isSubmitting,
}: FeedbackDialogProps) {
  const { t } = useTranslation();
  const [rating, setRating] = useState(0);
  const [text, setText] = useState("");
  const commentId = useId();

  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogTitle>{t("feedback.modal.title")}</DialogTitle>
        <div className="grid gap-2">
          <p className="text-sm">{t("feedback.modal.rating_prompt")}</p>
          <div className="flex gap-1">
            {STARS.map((n) => (
              <button
                key={n}
                type="button"
                aria-label={t("feedback.modal.rating_aria", { count: n })}
                aria-pressed={n <= rating}
                onClick={() => {
                  setRating(n);
                }}
                className="rounded-md p-1 transition-transform hover:scale-110"
              >
                <Star
                  className={cn(
                    "size-7",
                    n <= rating ? "fill-amber-400 text-amber-400" : "text-muted-foreground",
                  )}
                  aria-hidden
                />
              </button>
            ))}
          </div>
        </div>
        <div className="grid gap-2">
          <Label htmlFor={commentId}>{t("feedback.modal.experience_prompt")}</Label>
          <Textarea
            id={commentId}
            placeholder={t("feedback.modal.placeholder")}
            value={text}
            onChange={(e) => {
              setText(e.target.value);
            }}
          />
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onSkip}>
            {t("feedback.modal.skip")}
          </Button>
          <Button
            disabled={isSubmitting}
            onClick={() => {
              onSubmit(rating, text);
              setRating(0);
              setText("");
            }}
          >
            {isSubmitting ? t("feedback.modal.submitting") : t("feedback.modal.submit")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
