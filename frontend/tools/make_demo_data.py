#!/usr/bin/env python3
"""Writes the demo data sets under public/demo: the catalogue, and for each of the
five demos a small and a large CSV and the matching artifact files the page hands
to the backend after importing them. For the superconductor demo it also trains
the prediction model its artifacts describe and writes the model's file into the
backend's demo-model folder.

The rows are synthetic, drawn with fixed seeds so the files never change between
runs, but they keep the shape and the broad relationships of the public data sets
the catalogue names, so the demos have something real to find. The catalogue says
so: the rows are credited to this generator, never to the people whose data set
they imitate.

Run it with the backend's Python (it needs numpy, scipy and lightgbm):
    build/backend/_internal/bin/python frontend/tools/make_demo_data.py
    [--out DIR] [--models DIR]
"""

from __future__ import annotations

import argparse
import csv
import hashlib
import json
import math
import random
from pathlib import Path

import lightgbm
import numpy as np
from scipy import stats

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "public" / "demo"
MODELS = ROOT.parent / "backend" / "orven_backend" / "demo_models"
SCHEMA_VERSION = 78
# The day this catalogue was generated, kept fixed so every run writes the same bytes.
GENERATED_ON = "2026-12-14T00:00:00+00:00"

LICENCE = "CC0 1.0"
LICENCE_URL = "https://creativecommons.org/publicdomain/zero/1.0/"


def r2(x: float) -> float:
    return round(x, 2)


# --- superconductor ---------------------------------------------------------

PROPS = ["atomic_mass", "fie", "atomic_radius", "density", "electron_affinity",
         "fusion_heat", "thermal_conductivity", "valence"]
STATS = ["mean", "wtd_mean", "gmean", "wtd_gmean", "entropy", "wtd_entropy",
         "range", "wtd_range", "std", "wtd_std"]
PROP_SCALE = {"atomic_mass": 90, "fie": 770, "atomic_radius": 160, "density": 6100,
              "electron_affinity": 76, "fusion_heat": 14, "thermal_conductivity": 89,
              "valence": 3.2}


def superconductor_columns() -> list[str]:
    cols = ["number_of_elements"]
    for p in PROPS:
        cols += [f"{s}_{p}" for s in STATS]
    return cols + ["critical_temp"]


def superconductor_row(rng: random.Random) -> list:
    n = rng.randint(1, 9)
    row: list = [n]
    latent = rng.gauss(0, 1)
    for p in PROPS:
        base = PROP_SCALE[p] * math.exp(rng.gauss(0, 0.25) + 0.15 * latent)
        for s in STATS:
            if s.endswith("entropy"):
                v = math.log(n) * rng.uniform(0.8, 1.0)
            elif "range" in s or "std" in s:
                v = base * rng.uniform(0.1, 0.9) * (n > 1)
            else:
                v = base * rng.uniform(0.9, 1.1)
            row.append(r2(v))
    tc = max(0.0, 8 + 9 * n + 14 * latent + rng.gauss(0, 9))
    return row + [r2(tc)]


# --- students ------------------------------------------------------------------

def students_columns() -> list[str]:
    return ["student_record_id", "school", "sex", "age", "address", "famsize", "pstatus", "medu",
            "fedu", "mjob", "fjob", "reason", "guardian", "traveltime", "studytime", "failures",
            "schoolsup", "famsup", "paid", "activities", "higher", "internet", "romantic",
            "famrel", "freetime", "goout", "dalc", "walc", "health", "absences", "final_grade"]


def students_row(rng: random.Random, i: int) -> list:
    studytime = rng.randint(1, 4)
    failures = rng.choices([0, 1, 2, 3], [75, 15, 6, 4])[0]
    absences = min(75, int(rng.expovariate(1 / 5)))
    medu = rng.randint(0, 4)
    goout = rng.randint(1, 5)
    higher = "yes" if rng.random() < 0.9 - 0.15 * failures else "no"
    grade = 11 + 1.1 * studytime - 2.2 * failures - 0.05 * absences + 0.5 * medu - 0.3 * goout
    grade += (1.5 if higher == "yes" else -1.5) + rng.gauss(0, 2.5)
    yn = lambda p: "yes" if rng.random() < p else "no"  # noqa: E731
    jobs = ["teacher", "health", "services", "at_home", "other"]
    return [f"S{i:05d}", rng.choice(["GP", "MS"]), rng.choice(["F", "M"]), rng.randint(15, 22),
            rng.choice(["U", "R"]), rng.choice(["GT3", "LE3"]), rng.choice(["T", "A"]), medu,
            rng.randint(0, 4), rng.choice(jobs), rng.choice(jobs),
            rng.choice(["home", "reputation", "course", "other"]),
            rng.choice(["mother", "father", "other"]), rng.randint(1, 4), studytime, failures,
            yn(0.12), yn(0.6), yn(0.3), yn(0.5), higher, yn(0.8), yn(0.35), rng.randint(1, 5),
            rng.randint(1, 5), goout, rng.randint(1, 5), rng.randint(1, 5), rng.randint(1, 5),
            absences, max(0, min(20, round(grade)))]


# --- retention -----------------------------------------------------------------

def retention_columns() -> list[str]:
    return ["student_record_id", "marital_status", "application_mode", "application_order", "course",
            "daytime_evening_attendance", "previous_qualification", "previous_qualification_grade",
            "nationality", "mothers_qualification", "fathers_qualification", "admission_grade",
            "displaced", "educational_special_needs", "debtor", "tuition_fees_up_to_date", "gender",
            "scholarship_holder", "age_at_enrollment", "international", "first_sem_units_enrolled",
            "first_sem_units_approved", "first_sem_grade", "unemployment_rate", "gdp", "outcome"]


def retention_row(rng: random.Random, i: int) -> list:
    enrolled = rng.randint(4, 8)
    approved = max(0, min(enrolled, round(enrolled * rng.betavariate(5, 2))))
    fees = 1 if rng.random() < 0.88 else 0
    debtor = 1 if rng.random() < 0.11 else 0
    age = int(17 + rng.expovariate(1 / 4))
    grade = r2(10 + 4 * approved / enrolled + rng.gauss(0, 1.2)) if approved else 0.0
    risk = -1.8 + 2.5 * (1 - approved / enrolled) + 1.6 * (1 - fees) + 0.7 * debtor + 0.04 * (age - 20)
    p_drop = 1 / (1 + math.exp(-risk))
    u = rng.random()
    outcome = "Dropout" if u < p_drop else ("Enrolled" if u < p_drop + 0.18 else "Graduate")
    return [f"R{i:05d}", rng.choices([1, 2, 4], [88, 9, 3])[0], rng.choice([1, 17, 39, 43, 44]),
            rng.randint(1, 6), rng.choice([33, 171, 9070, 9119, 9238, 9500, 9773, 9853]),
            1 if rng.random() < 0.89 else 0, rng.choice([1, 3, 19, 39]), r2(rng.uniform(95, 190)),
            1 if rng.random() < 0.97 else rng.choice([2, 6, 41]), rng.choice([1, 3, 19, 37, 38]),
            rng.choice([1, 3, 19, 37, 38]), r2(rng.uniform(95, 190)), int(rng.random() < 0.55),
            int(rng.random() < 0.01), debtor, fees, rng.choice([0, 1]), int(rng.random() < 0.25),
            age, int(rng.random() < 0.03), enrolled, approved, grade, r2(rng.choice([7.6, 9.4, 10.8, 12.4, 13.9, 15.5, 16.2])),
            r2(rng.choice([-4.06, -3.12, -1.7, 0.32, 0.79, 1.74, 2.02, 3.51])), outcome]


# --- diabetes ------------------------------------------------------------------

def diabetes_columns() -> list[str]:
    return ["encounter_record_id", "race", "gender", "age_band", "admission_type", "discharge_disposition",
            "admission_source", "time_in_hospital", "num_lab_procedures", "num_procedures",
            "num_medications", "number_outpatient", "number_emergency", "number_inpatient",
            "number_diagnoses", "max_glu_serum", "a1c_result", "insulin", "change_in_meds",
            "diabetes_med", "primary_diagnosis_group", "medical_specialty", "readmitted_within_30_days"]


def diabetes_row(rng: random.Random, i: int) -> list:
    inpatient = min(12, int(rng.expovariate(1 / 0.6)))
    emergency = min(10, int(rng.expovariate(1 / 0.2)))
    stay = rng.randint(1, 14)
    meds = max(1, int(rng.gauss(16, 8)))
    diag = rng.randint(3, 16)
    risk = -2.6 + 0.35 * inpatient + 0.2 * emergency + 0.03 * stay + 0.05 * (diag - 7)
    readmit = "yes" if rng.random() < 1 / (1 + math.exp(-risk)) else "no"
    return [f"E{i:06d}", rng.choices(["Caucasian", "AfricanAmerican", "Hispanic", "Asian", "Other", "?"], [74, 19, 2, 1, 2, 2])[0],
            rng.choice(["Female", "Male"]), rng.choice(["[40-50)", "[50-60)", "[60-70)", "[70-80)", "[80-90)"]),
            rng.choice(["Emergency", "Urgent", "Elective"]), rng.choice(["Home", "Home health", "Skilled nursing", "Other"]),
            rng.choice(["Emergency room", "Physician referral", "Transfer"]), stay, max(1, int(rng.gauss(43, 19))),
            rng.randint(0, 6), meds, min(20, int(rng.expovariate(1 / 0.4))), emergency, inpatient, diag,
            rng.choices(["None", "Norm", ">200", ">300"], [94, 3, 2, 1])[0],
            rng.choices(["None", "Norm", ">7", ">8"], [83, 5, 4, 8])[0],
            rng.choice(["No", "Steady", "Up", "Down"]), rng.choice(["Ch", "No"]), rng.choices(["Yes", "No"], [77, 23])[0],
            rng.choice(["Circulatory", "Respiratory", "Digestive", "Diabetes", "Injury", "Musculoskeletal", "Other"]),
            rng.choice(["InternalMedicine", "Emergency", "Family/GeneralPractice", "Cardiology", "Surgery-General", "?"]), readmit]


# --- eeg -----------------------------------------------------------------------

ELECTRODES = ["af3", "f7", "f3", "fc5", "t7", "p7", "o1", "o2", "p8", "t8", "fc6", "f4", "f8", "af4"]
ELECTRODE_BASE = [4321, 4009, 4264, 4164, 4341, 4644, 4110, 4616, 4218, 4231, 4202, 4279, 4615, 4416]


def eeg_columns() -> list[str]:
    return ["reading_id", *ELECTRODES, "eye_state"]


def eeg_rows(rng: random.Random, n: int) -> list[list]:
    rows = []
    state = 0
    for i in range(n):
        if rng.random() < 0.01:
            state = 1 - state
        values = []
        for k, base in enumerate(ELECTRODE_BASE):
            shift = (18 if k in (6, 7) else 6) * state
            values.append(r2(base + shift + rng.gauss(0, 12) + 8 * math.sin(i / 40 + k)))
        rows.append([i + 1, *values, state])
    return rows


# --- artifacts -----------------------------------------------------------------

def describe(name: str) -> str:
    words = name.replace("_", " ")
    return f"The {words} recorded for each row."


DEMOS = {
    "superconductor": {
        "title": "Superconductor Critical Temperature",
        "columns": superconductor_columns, "outcome": "critical_temp",
        "summary": ("Each row describes one superconducting material through summary statistics of the "
                    "properties of its elements (atomic mass, first ionisation energy, atomic radius, density, "
                    "electron affinity, fusion heat, thermal conductivity and valence) and gives the critical "
                    "temperature in kelvin below which it conducts without resistance. The statistics are means, "
                    "weighted means, geometric means, entropies, ranges and standard deviations."),
        "insights": [("Materials with more elements reach higher critical temperatures", "number_of_elements"),
                     ("Thermal conductivity spread tracks the critical temperature", "wtd_std_thermal_conductivity"),
                     ("Heavier materials tend to superconduct at higher temperatures", "mean_atomic_mass"),
                     ("Valence moves with the critical temperature", "wtd_mean_valence")],
        "templates": [("Getting started", ["What is the average critical temperature?",
                                           "How many materials have more than five elements?",
                                           "What drives critical temperature?"]),
                      ("Element properties", ["How does mean atomic mass relate to critical temperature?",
                                              "Which property varies most between materials?"])],
        "experiment": {"name": "Raise the critical temperature", "outcome_column": "critical_temp",
                       "direction": "maximize",
                       "factors": [{"column": "number_of_elements", "kind": "numeric", "low": 1, "high": 9},
                                   {"column": "mean_atomic_mass", "kind": "numeric", "low": 40, "high": 160}]},
    },
    "students": {
        "title": "Student Performance",
        "columns": students_columns, "outcome": "final_grade",
        "summary": ("Each row is one secondary-school student: school, family background, study habits, "
                    "support received, free-time activities, health, absences and the final grade on a scale "
                    "from 0 to 20. It is useful for looking at which habits and circumstances go with better "
                    "or worse results, keeping in mind that the data cannot show causes."),
        "insights": [("Past failures go with lower final grades", "failures"),
                     ("More study time goes with higher grades", "studytime"),
                     ("Mothers with more schooling go with higher grades", "medu"),
                     ("Frequent absences go with lower grades", "absences")],
        "templates": [("Getting started", ["What is the average final grade?",
                                           "How many students have failed a class before?",
                                           "What drives final grade?"]),
                      ("Study habits", ["How does study time relate to final grade?",
                                        "Do students with school support score differently?"])],
    },
    "retention": {
        "title": "Student Dropout and Academic Success",
        "columns": retention_columns, "outcome": None,
        "summary": ("Each row is one university student at enrolment and after the first semester: "
                    "application details, previous qualifications, family background, whether fees are paid, "
                    "scholarship and debtor status, first-semester units and grades, and the economic climate "
                    "of the year. The last column says whether the student dropped out, is still enrolled or "
                    "graduated."),
        "insights": [("Students who pass fewer first-semester units drop out more often", "first_sem_units_approved"),
                     ("Unpaid tuition fees go with dropping out", "tuition_fees_up_to_date"),
                     ("Older students at enrolment drop out more often", "age_at_enrollment"),
                     ("Debtors drop out more often", "debtor")],
        "templates": [("Getting started", ["How many students dropped out?",
                                           "What share of students graduated?",
                                           "How do first-semester grades differ by outcome?"]),
                      ("Support", ["Do scholarship holders drop out less?",
                                   "How does paying fees on time relate to the outcome?"])],
    },
    "diabetes": {
        "title": "Diabetes Hospital Readmissions",
        "columns": diabetes_columns, "outcome": "readmitted_within_30_days",
        "summary": ("Each row is one hospital encounter of a patient with diabetes: demographics, how the "
                    "patient was admitted and discharged, length of stay, lab tests, procedures, medications, "
                    "earlier visits, test results and whether medication changed, and whether the patient was "
                    "readmitted within 30 days of discharge."),
        "insights": [("Earlier inpatient stays go with readmission", "number_inpatient"),
                     ("Emergency visits in the past year go with readmission", "number_emergency"),
                     ("Longer stays go with slightly more readmissions", "time_in_hospital"),
                     ("More diagnoses go with readmission", "number_diagnoses"),
                     ("Most encounters never had an A1C test", "a1c_result")],
        "templates": [("Getting started", ["What share of encounters were readmitted within 30 days?",
                                           "What is the average time in hospital?",
                                           "What drives readmitted within 30 days?"]),
                      ("Treatment", ["How does insulin use relate to readmission?",
                                     "Do encounters with a medication change get readmitted more?"])],
    },
    "eeg": {
        "title": "EEG Eye State",
        "columns": eeg_columns, "outcome": "eye_state",
        "summary": ("Each row is one reading from a fourteen-channel EEG headset taken during a continuous "
                    "recording, with the electrode values in microvolts and whether the eyes were open (0) or "
                    "closed (1) at that moment, as seen on a camera. The readings are in time order, so "
                    "neighbouring rows are strongly related."),
        "insights": [("The occipital electrodes shift most when the eyes close", "o1"),
                     ("O2 rises with closed eyes", "o2"),
                     ("Neighbouring readings are nearly identical", "reading_id"),
                     ("Frontal electrodes barely change with eye state", "af3")],
        "templates": [("Getting started", ["What share of readings have closed eyes?",
                                           "What is the average value of O1?",
                                           "What drives eye state?"]),
                      ("Electrodes", ["Which electrode varies most?",
                                      "How do O1 and O2 relate?"])],
    },
}


def rows_for(demo: str, n: int, rng: random.Random) -> list[list]:
    if demo == "superconductor":
        return [superconductor_row(rng) for _ in range(n)]
    if demo == "students":
        return [students_row(rng, i + 1) for i in range(n)]
    if demo == "retention":
        return [retention_row(rng, i + 1) for i in range(n)]
    if demo == "diabetes":
        return [diabetes_row(rng, i + 1) for i in range(n)]
    return eeg_rows(rng, n)


def correlation(xs: list[float], ys: list[float]) -> float:
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sx = math.sqrt(sum((x - mx) ** 2 for x in xs))
    sy = math.sqrt(sum((y - my) ** 2 for y in ys))
    if sx == 0 or sy == 0:
        return 0.0
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys, strict=True)) / (sx * sy)


def cramers_v(xs: list, ys: list) -> tuple[float, float, int]:
    """Cramér's V of two categorical columns, with the chi-square test's p-value and
    degrees of freedom: the measure for a text column, whose values have no order."""
    n = len(xs)
    rows, cols = sorted(set(xs)), sorted(set(ys))
    counts: dict[tuple, int] = {}
    for x, y in zip(xs, ys, strict=True):
        counts[(x, y)] = counts.get((x, y), 0) + 1
    row_n = {a: sum(1 for x in xs if x == a) for a in rows}
    col_n = {b: sum(1 for y in ys if y == b) for b in cols}
    chi2 = 0.0
    for a in rows:
        for b in cols:
            expected = row_n[a] * col_n[b] / n
            chi2 += (counts.get((a, b), 0) - expected) ** 2 / expected
    df = (len(rows) - 1) * (len(cols) - 1)
    k = min(len(rows), len(cols)) - 1
    v = math.sqrt(chi2 / (n * k)) if k > 0 else 0.0
    return v, float(stats.chi2.sf(chi2, df)) if df else 1.0, df


def is_text(values: list) -> bool:
    return any(isinstance(v, str) for v in values)


# What a rise in each demo's outcome means, and its opposite, for the wording of
# findings; with the outcome value a correlation counts as "1" for text outcomes.
OUTCOME_WORDS = {
    "superconductor": ("a higher critical temperature", "a lower critical temperature", None),
    "students": ("higher final grades", "lower final grades", None),
    "retention": ("more dropping out", "less dropping out", "Dropout"),
    "diabetes": ("more readmissions within 30 days", "fewer readmissions within 30 days", "yes"),
    "eeg": ("closed eyes", "open eyes", None),
}


def strength(effect: float) -> str:
    return "strongly " if abs(effect) >= 0.5 else ""


def finding(demo: str, column: str, outcome: str, values: list, outcome_values: list) -> dict:
    """One insight: Pearson's r for a number column against the outcome (a text
    outcome as 1 for its named value, else 0), Cramér's V for a text column against
    the outcome's categories. The wording follows the number, so a finding never
    claims more than it shows."""
    up, down, positive = OUTCOME_WORDS[demo]
    a, b = column.replace("_", " "), outcome.replace("_", " ")
    n = len(values)
    if is_text(values):
        v, p, df = cramers_v(values, outcome_values)
        v = round(v, 2)
        title = (f"{a.capitalize()} barely relates to {b}" if v < 0.1
                 else f"{a.capitalize()} goes {strength(v)}with {b}")
        return {"title": title,
                "detail": f"Across {n} rows, {a} and {b} are associated with a Cramér's V of {v}. "
                          "An association says nothing about cause.",
                "evidence": f"Cramér's V = {v}, chi-square p = {p:.3g}, df = {df}, n = {n}",
                "effect": v, "effect_measure": "cramers_v"}
    if positive is not None:
        ys = [1.0 if v == positive else 0.0 for v in outcome_values]
    elif is_text(outcome_values):
        raise ValueError(f"{demo}: a number column against a text outcome needs its named value")
    else:
        ys = [float(v) for v in outcome_values]
    r = round(correlation([float(x) for x in values], ys), 2)
    title = (f"{a.capitalize()} barely relates to {b}" if abs(r) < 0.1
             else f"Higher {a} goes {strength(r)}with {up if r > 0 else down}")
    target = f"{b} = {positive}" if positive is not None else b
    return {"title": title,
            "detail": f"Across {n} rows, {a} and {target} move together with a correlation "
                      f"of {r}. A correlation says nothing about cause.",
            "evidence": f"r = {r}, n = {n}", "effect": r, "effect_measure": "r"}


def artifacts(demo: str, recipe: dict, columns: list[str], rows: list[list]) -> dict:
    outcome = recipe["outcome"] or columns[-1]
    oi = columns.index(outcome)
    outcome_values = [r[oi] for r in rows]
    insights = [finding(demo, column, outcome, [r[columns.index(column)] for r in rows], outcome_values)
                for _title, column in recipe["insights"]]
    out = {"schema_version": SCHEMA_VERSION, "dataset_summary": recipe["summary"]}
    if recipe["outcome"]:
        out["outcome_column"] = recipe["outcome"]
    out["column_descriptions"] = {c: describe(c) for c in columns}
    out["insights"] = insights
    out["templates"] = [{"name": n, "questions": q} for n, q in recipe["templates"]]
    if "experiment" in recipe:
        out["experiment"] = recipe["experiment"]
    return out


# --- the superconductor prediction model ---------------------------------------

MODEL_SEED = 20261214
# Deterministic settings: one thread, row-wise histograms and fixed seeds give the
# same trees, and so the same model file, on every run.
MODEL_PARAMS = {"objective": "regression", "learning_rate": 0.05, "num_leaves": 15,
                "min_data_in_leaf": 10, "feature_fraction": 0.8, "bagging_fraction": 0.8,
                "bagging_freq": 1, "seed": MODEL_SEED, "deterministic": True,
                "force_row_wise": True, "num_threads": 1, "verbose": -1}
MODEL_ROUNDS = 200
BOOTSTRAP_RESAMPLES = 1000
INTERVAL_LEVELS = ("0.5", "0.8", "0.9", "0.95")


def model_split(n: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Row indices for training (60 %), calibrating the intervals (20 %) and testing (20 %)."""
    order = np.random.default_rng(MODEL_SEED).permutation(n)
    n_test = n_cal = n // 5
    return order[n_test + n_cal:], order[n_test:n_test + n_cal], order[:n_test]


def r_squared(y: np.ndarray, pred: np.ndarray) -> float:
    return float(1 - np.sum((y - pred) ** 2) / np.sum((y - y.mean()) ** 2))


def conformal_quantile(abs_errors: np.ndarray, level: float) -> float:
    """The split-conformal half-width: the ceil((n + 1) * level)-th smallest error."""
    ranked = np.sort(abs_errors)
    k = math.ceil((len(ranked) + 1) * level)
    return float(ranked[min(k, len(ranked)) - 1])


def predict_record(columns: list[str], rows: list[list], level: str, models: Path) -> dict:
    features, target = columns[:-1], columns[-1]
    x = np.array([r[:-1] for r in rows], dtype=float)
    y = np.array([r[-1] for r in rows], dtype=float)
    train, cal, test = model_split(len(rows))
    booster = lightgbm.train(MODEL_PARAMS, lightgbm.Dataset(x[train], y[train], feature_name=features,
                                                            params={"verbose": -1}),
                             num_boost_round=MODEL_ROUNDS)
    native_file = f"superconductor_{level}.lightgbm.txt"
    models.mkdir(parents=True, exist_ok=True)
    booster.save_model(str(models / native_file))

    pred_test = booster.predict(x[test])
    r2_test = r_squared(y[test], pred_test)
    rmse = float(np.sqrt(np.mean((y[test] - pred_test) ** 2)))
    mae = float(np.mean(np.abs(y[test] - pred_test)))
    boot = np.random.default_rng(MODEL_SEED + 1)
    draws = []
    for _ in range(BOOTSTRAP_RESAMPLES):
        pick = boot.integers(0, len(test), len(test))
        draws.append(r_squared(y[test][pick], pred_test[pick]))
    r2_ci = [round(float(np.percentile(draws, 2.5)), 4), round(float(np.percentile(draws, 97.5)), 4)]
    cal_errors = np.abs(y[cal] - booster.predict(x[cal]))
    quantiles = {q: round(conformal_quantile(cal_errors, float(q)), 4) for q in INTERVAL_LEVELS}
    metrics = {"r2": round(r2_test, 4), "rmse": round(rmse, 4), "mae": round(mae, 4), "r2_ci": r2_ci}
    fingerprint = hashlib.sha256("\n".join(features).encode()).hexdigest()
    return {
        "onnx_file": None,
        "native_file": native_file,
        "target_column": target,
        "feature_columns": features,
        "task_type": "regression",
        "class_labels": None,
        "model_metrics": metrics,
        "provenance": {
            "kind": "demo_model",
            "headline": "A gradient-boosted tree model trained on this demo's synthetic rows.",
            "sections": [
                {"id": "data", "title": "Data used",
                 "items": [{"text": f"Trained on {len(train)} of the {len(rows)} rows; {len(cal)} other rows "
                                    f"set the width of its intervals and {len(test)} more test it.",
                            "tone": "neutral"}],
                 "detail": [{"label": "Training rows", "value": str(len(train))},
                            {"label": "Calibration rows", "value": str(len(cal))},
                            {"label": "Test rows", "value": str(len(test))}]},
                {"id": "quality", "title": "How well it predicts",
                 "items": [{"text": f"On the test rows it accounts for {r2_test:.0%} of the variation in "
                                    f"{target.replace('_', ' ')} (95% bootstrap interval {r2_ci[0]:.2f} to "
                                    f"{r2_ci[1]:.2f}).",
                            "tone": "good" if r2_test >= 0.5 else "caution"}],
                 "detail": [{"label": "R²", "value": f"{metrics['r2']:.4f}"},
                            {"label": "RMSE", "value": f"{metrics['rmse']:.4f}"},
                            {"label": "MAE", "value": f"{metrics['mae']:.4f}"}]},
            ],
            "technical": [{"label": "Library", "format": "text", "text": f"LightGBM {lightgbm.__version__}"},
                          {"label": "Settings", "format": "json",
                           "text": json.dumps({**MODEL_PARAMS, "num_boost_round": MODEL_ROUNDS}, sort_keys=True)}],
            "not_recorded": ["The settings were fixed in advance, not tuned on these rows."],
            "triggered_by": "demo_generator",
        },
        "calibration": {
            "kind": "regression_interval", "method": "split_conformal", "algo_version": 1,
            "n": len(cal), "min_rows": math.ceil(1 / (1 - float(INTERVAL_LEVELS[-1]))) - 1,
            "quantiles": quantiles, "schema_fingerprint": fingerprint, "columns": features,
            "created_at": GENERATED_ON, "order_split_used": False,
            "median_abs_error": round(float(np.median(cal_errors)), 4),
        },
    }


# --- the catalogue ---------------------------------------------------------------

CATALOGUE = [
    ("superconductor", "atom", {"small": 700, "large": 2500},
     "Synthetic superconducting materials described by the chemical properties of their elements, and the "
     "temperature at which each one starts to conduct without resistance. Try asking which properties push "
     "the critical temperature up.",
     "Superconductivity Data (Kam Hamidieh, UCI Machine Learning Repository)",
     "https://archive.ics.uci.edu/dataset/464/superconductivty+data"),
    ("students", "graduation-cap", {"small": 700, "large": 1044},
     "Synthetic grades of secondary-school students together with their family backgrounds, study habits and "
     "school support. Try asking what separates students with high and low final grades.",
     "Student Performance (Paulo Cortez, UCI Machine Learning Repository)",
     "https://archive.ics.uci.edu/dataset/320/student+performance"),
    ("retention", "trending-up", {"small": 700, "large": 4424},
     "Synthetic enrolment details, social and economic background and first-year results of university "
     "students, and whether they graduated, stayed or dropped out. Try asking which first-year results go with "
     "dropping out.",
     "Predict Students' Dropout and Academic Success (Realinho, Vieira Martins, Machado and Baptista, "
     "UCI Machine Learning Repository)",
     "https://archive.ics.uci.edu/dataset/697/predict+students+dropout+and+academic+success"),
    ("diabetes", "stethoscope", {"small": 700, "large": 12000},
     "Synthetic hospital encounters of adult patients with diabetes, their treatment and tests, and whether "
     "they came back within 30 days. Try asking which treatments go with early readmission.",
     "Diabetes 130-US Hospitals for Years 1999-2008 (Strack, DeShazo, Gennings and colleagues, "
     "UCI Machine Learning Repository)",
     "https://archive.ics.uci.edu/dataset/296/diabetes+130-us+hospitals+for+years+1999-2008"),
    ("eeg", "brain", {"small": 700, "large": 12000},
     "Synthetic readings from fourteen EEG electrodes in time order, each labelled with whether the eyes were "
     "open or closed. Try asking which electrodes change most when the eyes close.",
     "EEG Eye State (Oliver Roesler, UCI Machine Learning Repository)",
     "https://archive.ics.uci.edu/dataset/264/eeg+eye+state"),
]


def manifest() -> dict:
    types = []
    for demo, icon, sizes, tagline, shape_of, url in CATALOGUE:
        width = len(DEMOS[demo]["columns"]())
        types.append({
            "id": demo, "title": DEMOS[demo]["title"], "tagline": tagline, "icon": icon,
            "levels": {level: {"file": f"{demo}_{level}.csv", "artifacts": f"{demo}_{level}.artifacts.json",
                               "rows": rows, "columns": width} for level, rows in sizes.items()},
            # The rows are this generator's own: it is credited, and the public data set
            # is named only as the shape they follow.
            "source": {"name": f"Synthetic rows made by ORVEN's demo generator in the shape of {shape_of}",
                       "url": url, "license": LICENCE, "license_url": LICENCE_URL},
        })
    return {"version": 1, "types": types}


def write_json(path: Path, doc: dict) -> None:
    path.write_text(json.dumps(doc, indent=2) + "\n", encoding="ascii")


def main(argv: list[str] | None = None) -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=OUT, help="folder for the catalogue, CSVs and artifacts")
    parser.add_argument("--models", type=Path, default=MODELS, help="folder for the trained model files")
    args = parser.parse_args(argv)
    args.out.mkdir(parents=True, exist_ok=True)
    catalogue = manifest()
    write_json(args.out / "manifest.json", catalogue)
    for entry in catalogue["types"]:
        demo = entry["id"]
        recipe = DEMOS[demo]
        columns = recipe["columns"]()
        for level, info in entry["levels"].items():
            rng = random.Random(f"{demo}-{level}")
            rows = rows_for(demo, info["rows"], rng)
            with open(args.out / info["file"], "w", newline="", encoding="ascii") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(columns)
                w.writerows(rows)
            doc = artifacts(demo, recipe, columns, rows)
            if demo == "superconductor":
                doc["predict"] = predict_record(columns, rows, level, args.models)
            write_json(args.out / info["artifacts"], doc)


if __name__ == "__main__":
    main()
