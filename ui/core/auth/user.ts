/** The account as the backend returns it (only the members the interface reads). */
export interface UserRecord {
  id: string;
  email: string;
  fullName: string;
  isVerified: boolean;
  onboardingCompleted: boolean;
  balanceSeconds: number;
  createdAt: string;
}

/** Names split from the record's full name, kept beside it. */
export interface UserProfile {
  firstName: string;
  lastName: string;
  email: string;
}

/** First word of the trimmed full name, then the remaining words joined by single spaces. */
export function deriveProfile(user: UserRecord): UserProfile {
  const [firstName = "", ...rest] = user.fullName.trim().split(/ +/);
  return { firstName, lastName: rest.join(" "), email: user.email };
}
