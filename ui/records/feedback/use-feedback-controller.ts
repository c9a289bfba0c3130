import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { QUERY_KEYS } from "@/core/api/query-keys";
import { useAuthStore } from "@/core/auth/auth-store";
import {
  FeedbackService,
  type FeedbackRequest,
  type FeedbackSessionType,
} from "./feedback-service";

interface FeedbackControllerOptions {
  sessionType: FeedbackSessionType;
  sessionId?: string | null;
  onAfterSubmit?: (rating: number, text: string) => void;
  onAfterSkip?: () => void;
}

/** The state behind one place that offers the feedback dialog. */
export function useFeedbackController({
  sessionType,
  sessionId = null,
  onAfterSubmit,
  onAfterSkip,
}: FeedbackControllerOptions) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const userId = useAuthStore((s) => s.user?.id);
  const [isFeedbackOpen, setFeedbackOpen] = useState(false);

  const send = useMutation({
    mutationFn: (request: FeedbackRequest) => FeedbackService.createFeedback(request),
    onSuccess: async () => {
      toast.success(t("feedback.messages.submit_success"));
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: [QUERY_KEYS.FEEDBACKS] }),
        queryClient.invalidateQueries({ queryKey: [QUERY_KEYS.FEEDBACK_STATS] }),
      ]);
    },
    onError: () => {
      toast.error(t("feedback.messages.submit_error"));
    },
  });

  return {
    isFeedbackOpen,
    setFeedbackOpen,
    isSubmitting: send.isPending,
    showFeedbackModal: () => {
      setFeedbackOpen(true);
    },
    /** Sends when a star was chosen and the user is known; closes without waiting for the answer. */
    handleSubmitFeedback: (rating: number, text: string) => {
      if (rating > 0 && userId) {
        send.mutate({
          userId,
          sessionId,
          rating,
          feedbackText: text.trim() === "" ? null : text,
          sessionType,
        });
      }
      onAfterSubmit?.(rating, text);
      setFeedbackOpen(false);
    },
    handleSkipFeedback: () => {
      onAfterSkip?.();
      setFeedbackOpen(false);
    },
  };
}
