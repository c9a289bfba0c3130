import {
  BookOpen,
  CreditCard,
  FileText,
  History,
  LayoutDashboard,
  Mic,
  type LucideIcon,
} from "lucide-react";
import { ROUTES } from "@/core/routing/routes";

export interface NavItem {
  path: string;
  labelKey: string;
  icon: LucideIcon;
}

/** The sidebar, in order. Practice and the AI assistant are deliberately not reachable from it. */
export const NAV_ITEMS: readonly NavItem[] = [
  { path: ROUTES.DASHBOARD, labelKey: "common.navigation.dashboard", icon: LayoutDashboard },
  { path: ROUTES.PROFILES, labelKey: "common.navigation.profiles", icon: FileText },
  { path: ROUTES.INTERVIEW, labelKey: "common.navigation.interview_audio", icon: Mic },
  { path: ROUTES.SESSION_HISTORY, labelKey: "common.navigation.session_history", icon: History },
  { path: ROUTES.BILLING, labelKey: "common.navigation.billing", icon: CreditCard },
  { path: ROUTES.TUTORIALS, labelKey: "common.navigation.tutorials", icon: BookOpen },
];

/** The dashboard item only on its own path; every other item also on the paths below it. */
export function isNavItemActive(itemPath: string, currentPath: string): boolean {
  if (currentPath === itemPath) return true;
  return itemPath !== ROUTES.DASHBOARD && currentPath.startsWith(itemPath);
}
