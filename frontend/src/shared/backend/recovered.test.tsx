import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { BackendStatusContext, type BackendStatus } from "./backendStatusContext";
import { useOnBackendRecovered } from "./useOnBackendRecovered";

function Probe({ cb }: { cb: () => void }) {
  useOnBackendRecovered(cb);
  return null;
}

describe("backend recovered", () => {
  it("fires on error to ok only", () => {
    const cb = vi.fn();
    const at = (s: BackendStatus) => (
      <BackendStatusContext.Provider value={s}>
        <Probe cb={cb} />
      </BackendStatusContext.Provider>
    );
    const { rerender } = render(at("unknown"));
    rerender(at("ok"));
    expect(cb).not.toHaveBeenCalled();
    rerender(at("error"));
    rerender(at("ok"));
    expect(cb).toHaveBeenCalledTimes(1);
  });
});
