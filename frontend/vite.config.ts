/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page is served from the shell's embedded asset table and, during
// development, from the dev server at localhost:5173. Both load every script
// from a file: the content security policy forbids inline scripts.
export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Keep the entry small; every page is its own chunk through the lazy route table.
    chunkSizeWarningLimit: 800,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
