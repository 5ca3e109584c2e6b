import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { useColumnHeaders } from "./useColumnHeaders";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

const columns = (missing: number, display = "Town") => ({
  columns: [
    { column_name: "city", display_name: display, missing_count: missing },
    { column_name: "id", display_name: null, missing_count: 0 },
  ],
});

describe("display headers", () => {
  it("stay the same object when a new reading brings the same names, and change with a name", async () => {
    let reply = columns(0);
    backend.on("GET", "/janitor/columns?dataset_name=survey&dataset_id=7", () => ok(reply));
    fakeClock();
    const { result, rerender } = renderHook(({ version }) => useColumnHeaders("survey", version, { datasetId: "7" }), { initialProps: { version: 0 } });
    await waitFor(() => expect(result.current.headers).toEqual({ city: "Town" }));
    const first = result.current.headers;

    reply = columns(3);
    rerender({ version: 1 });
    await waitFor(() => expect(backend.calls("GET", "/janitor/columns?dataset_name=survey&dataset_id=7")).toHaveLength(2));
    // The second reply is read and handled well within a second of the page's time.
    await elapse(1000);
    expect(result.current.headers).toBe(first);

    reply = columns(3, "Place");
    rerender({ version: 2 });
    await waitFor(() => expect(result.current.headers).toEqual({ city: "Place" }));
  });
});
