import { apiClient } from "@/core/api/client";

/** Which kind of session the feedback speaks of; the quick-ask page spells its kind with a hyphen. */
export type FeedbackSessionType = "interview" | "practice" | "quick-ask";

export interface FeedbackRequest {
  userId: string;
  sessionId: string | null;
  rating: number;
  feedbackText: string | null;
  sessionType: FeedbackSessionType;
}

export const FEEDBACK_PATH = "/feedback";

export const FeedbackService = {
  async createFeedback(request: FeedbackRequest): Promise<void> {
    await apiClient.post(FEEDBACK_PATH, { body: request });
  },
};
