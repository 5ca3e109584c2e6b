import { describe, expect, it } from "vitest";
import { ApiError, asApiError, ENGINE_UNREACHABLE_TEXT } from "../../shared/api";
import { serverFailureText } from "../../shared/api/errorMessages";
import { saveFailureText } from "./saveFailure";

describe("the sentence a failed settings change shows", () => {
  it.each([
    ["the backend's own sentence", new ApiError("The priority must be low or normal.", 422, null), "The priority must be low or normal."],
    ["a refusal without words of its own", new ApiError("Request failed. Try again in a moment.", 422, null), "Save failed. Try again in a moment."],
    ["a failure of the engine without words", new ApiError(serverFailureText(500), 500, null), "Save failed. Try again in a moment."],
    ["a request that never reached the engine", asApiError(new TypeError("Failed to fetch")), ENGINE_UNREACHABLE_TEXT],
    ["a request cut short before a reply", new ApiError("Request failed. Try again in a moment.", 0, null), ENGINE_UNREACHABLE_TEXT],
  ])("%s", (_, error, shown) => {
    expect(saveFailureText(error)).toBe(shown);
  });

  it("a tab's own words stand in for a refusal that brought none", () => {
    expect(saveFailureText(new ApiError("Request failed", 200, undefined), "Delete failed.")).toBe("Delete failed.");
  });
});
