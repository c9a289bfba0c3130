import { API_ENDPOINTS } from "@/core/api/endpoints";
import { apiClient } from "@/core/api/client";
import type { UserRecord } from "./user";

export interface AuthResponse {
  access_token: string;
  user: UserRecord;
}

/** The account operations; each carries the bearer token when one is held. */
export const AuthService = {
  login(email: string, pin: string): Promise<AuthResponse> {
    return apiClient.post(API_ENDPOINTS.AUTH.LOGIN, { body: { email, password: pin } });
  },

  register(email: string, pin: string, firstName: string, lastName: string): Promise<AuthResponse> {
    return apiClient.post(API_ENDPOINTS.AUTH.REGISTER, {
      body: { email, password: pin, firstName, lastName },
    });
  },

  async recoverPin(email: string): Promise<void> {
    await apiClient.post(API_ENDPOINTS.AUTH.RECOVER_PIN, { body: { email } });
  },

  /** `token` overrides the stored one (for the identity provider's token). */
  getCurrentUser(token?: string): Promise<UserRecord> {
    return token === undefined
      ? apiClient.get(API_ENDPOINTS.USERS.ME)
      : apiClient.withToken(token).get(API_ENDPOINTS.USERS.ME);
  },

  verifyOtp(code: string): Promise<UserRecord> {
    return apiClient.post(API_ENDPOINTS.USERS.VERIFY_OTP, { body: { code } });
  },

  async resendOtp(): Promise<void> {
    await apiClient.post(API_ENDPOINTS.USERS.RESEND_OTP);
  },

  completeOnboarding(): Promise<UserRecord> {
    return apiClient.patch(API_ENDPOINTS.USERS.COMPLETE_ONBOARDING, {
      body: { onboardingCompleted: true },
    });
  },
};
