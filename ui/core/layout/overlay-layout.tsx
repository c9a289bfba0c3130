import "@/i18n/signed-in";
import { useEffect } from "react";
import { Outlet } from "react-router";

/** The frame of the live-interview overlay: no chrome, and a see-through page while shown. */
export function OverlayLayout() {
  useEffect(() => {
    const { body, documentElement: root } = document;
    const previous = [body.style.background, root.style.background];
    body.style.background = "transparent";
    root.style.background = "transparent";
    return () => {
      [body.style.background, root.style.background] = previous as [string, string];
    };
  }, []);
  return (
    <div className="h-screen w-screen overflow-hidden">
      <Outlet />
    </div>
  );
}
