import { describe, expect, it } from "vitest";
import { configFromForm, unavailableNote } from "./deepConfig";

describe("the deep search settings sent", () => {
  it.each([
    ["blanks take the defaults", { folds: "", trials: "", families: [], seeds: "", autofe: false }, { n_folds: 5, max_trials: 30, families: ["xgboost"], seeds: [42] }],
    ["numbers are kept in range", { folds: "50", trials: "1", families: ["linear"], seeds: "7", autofe: true }, { n_folds: 20, max_trials: 5, families: ["linear"], seeds: [7] }],
    ["non-numbers among the seeds are dropped", { folds: "3", trials: "40", families: ["lightgbm"], seeds: "42, x, 1.5, -3 , 2", autofe: false }, { n_folds: 3, max_trials: 40, families: ["lightgbm"], seeds: [42, -3, 2] }],
  ])("%s", (_what, form, expected) => {
    expect(configFromForm(form, 2)).toEqual({ ...expected, autofe: form.autofe, throttle_seconds: 2 });
  });

  it("names the families this build lacks", () => {
    expect(unavailableNote(["CatBoost"])).toBe("CatBoost is not available in this version of ORVEN, so it cannot be included in a search.");
    expect(unavailableNote(["A", "B", "C"])).toBe("A, B and C are not available in this version of ORVEN, so they cannot be included in a search.");
    expect(unavailableNote([])).toBeNull();
  });
});
