import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/api";
import { installFakeBackend, json, ok } from "../../test/fakeBackend";
import { postStep } from "./stepRequests";

afterEach(() => vi.unstubAllGlobals());

const ds = { name: "survey", id: "7" };

describe("posting a step", () => {
  it.each([
    ["a Clean step names the dataset in its body", () => postStep(ds, "/janitor/rename-column", { old_name: "a", new_name: "b" }), "/janitor/rename-column", { dataset_name: "survey", dataset_id: "7", old_name: "a", new_name: "b" }],
    ["a step without a known id names the dataset alone", () => postStep({ name: "survey", id: null }, "/janitor/drop-columns", { column_names: ["a"] }), "/janitor/drop-columns", { dataset_name: "survey", column_names: ["a"] }],
    ["a sheet operation names the dataset in its path", () => postStep(ds, "/sheets/{dataset_id}/ops", { ops: [{ op: "recode", col: "a", mapping: { x: "y" } }] }), "/sheets/7/ops", { ops: [{ op: "recode", col: "a", mapping: { x: "y" } }] }],
  ])("%s", async (_case, post, path, body) => {
    const backend = installFakeBackend().on("POST", path, ok({ op_id: "3", op_ids: ["3"], data_version: 2, no_change: false }));
    expect((await post()).op_id).toBe("3");
    expect(JSON.parse(String(backend.calls("POST", path)[0].body))).toEqual(body);
  });

  it("rejects a refused step with the backend's sentence and code", async () => {
    installFakeBackend().on("POST", "/janitor/rename-column", json({ success: false, error: "A column called b already exists.", error_code: "column_exists", detail: "A column called b already exists." }, { status: 409 }));
    const refused = await postStep(ds, "/janitor/rename-column", { old_name: "a", new_name: "b" }).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect(refused).toMatchObject({ status: 409, code: "column_exists", message: "A column called b already exists." });
  });
});
