import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { Toaster } from "sonner";
import { PlaceholderPage } from "./placeholder-page";

export function App() {
  // One cache per mounted app, so tests that mount their own app never share server data.
  const [queryClient] = useState(() => new QueryClient());

  useEffect(() => {
    // End-to-end tests wait for this marker before touching the page.
    document.body.dataset.ready = "true";
  }, []);

  return (
    <QueryClientProvider client={queryClient}>
      <BrowserRouter>
        <Routes>
          <Route path="/" element={<PlaceholderPage />} />
          <Route path="*" element={<PlaceholderPage />} />
        </Routes>
      </BrowserRouter>
      <Toaster position="top-right" />
    </QueryClientProvider>
  );
}
