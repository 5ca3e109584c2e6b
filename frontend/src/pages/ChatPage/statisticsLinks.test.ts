import { expect, it } from "vitest";
import { driversLink, statisticsOfferState } from "./statisticsLinks";

it.each([
  [null, { tab: "tests" }],
  [{ outcome: "bp", group: "arm", covariates: [] }, { tab: "tests" }],
  [{ outcome: "bp", covariates: ["age"] }, { tab: "tests" }],
  [{ outcome: "bp", group: "arm", covariates: ["site", "age"], model: "mixed" }, { tab: "tests", testType: "mixed", prefill: { outcome: "bp", groupCol: "site", fixedEffects: ["arm"] } }],
  [{ outcome: "bp", group: "arm", covariates: ["age", "sex"], model: "ols" }, { tab: "regression", target: "bp", features: ["arm", "age", "sex"] }],
])("the Statistics offer for %j opens %j", (prefill, state) => {
  expect(statisticsOfferState(prefill)).toEqual(state);
});

it.each([
  [null, "d1", null],
  [{ label: "Churn" }, "d1", null],
  [{ column: "churn", label: "Churn", dataset_id: "d2" }, "d1", { kind: "other" }],
  [{ column: "churn", label: "Churn", dataset_id: "d1" }, "d1", { kind: "link", text: "Open Churn in Factor Finder", column: "churn" }],
  [{ column: "churn" }, null, { kind: "link", text: "Open churn in Factor Finder", column: "churn" }],
])("the drivers link of %j on %s", (target, page, expected) => {
  expect(driversLink(target, page)).toEqual(expected);
});
