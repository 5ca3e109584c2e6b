#!/usr/bin/env python3
"""Writes the demo data sets under public/demo: for each of the five demos a
small and a large CSV and the matching artifact files the page hands to the
backend after importing them.

The rows are synthetic, drawn with a fixed seed so the files never change
between runs, but they keep the shape and the broad relationships of the public
data sets the catalogue credits, so the demos have something real to find.
"""

from __future__ import annotations

import csv
import json
import math
import random
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "public" / "demo"
SCHEMA_VERSION = 78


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
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / (sx * sy)


def as_number(v, column_values):
    if isinstance(v, (int, float)):
        return float(v)
    levels = sorted(set(column_values))
    return float(levels.index(v))


# What a rise in each demo's outcome means, and its opposite, for the wording of findings.
OUTCOME_WORDS = {
    "superconductor": ("a higher critical temperature", "a lower critical temperature", None),
    "students": ("higher final grades", "lower final grades", None),
    "retention": ("more dropping out", "less dropping out", "Dropout"),
    "diabetes": ("more readmissions within 30 days", "fewer readmissions within 30 days", "yes"),
    "eeg": ("closed eyes", "open eyes", None),
}


def artifacts(demo: str, recipe: dict, columns: list[str], rows: list[list]) -> dict:
    outcome = recipe["outcome"] or columns[-1]
    oi = columns.index(outcome)
    up, down, positive = OUTCOME_WORDS[demo]
    outcome_values = [r[oi] for r in rows]
    if positive is not None:
        ys = [1.0 if v == positive else 0.0 for v in outcome_values]
    else:
        ys = [as_number(v, outcome_values) for v in outcome_values]
    insights = []
    for _title, column in recipe["insights"]:
        ci = columns.index(column)
        values = [r[ci] for r in rows]
        xs = [as_number(v, values) for v in values]
        r = round(correlation(xs, ys), 2)
        # The wording follows the data drawn, so a finding never claims more than its number shows.
        a, b = column.replace("_", " "), outcome.replace("_", " ")
        if abs(r) < 0.1:
            title = f"{a.capitalize()} barely relates to {b}"
        else:
            strength = "strongly " if abs(r) >= 0.5 else ""
            title = f"Higher {a} goes {strength}with {up if r > 0 else down}"
        insights.append({"title": title,
                         "detail": f"Across {len(rows)} rows, {a} and {b} move together with a correlation "
                                   f"of {r}. A correlation says nothing about cause.",
                         "evidence": f"r = {r}, n = {len(rows)}", "effect": r, "effect_measure": "r"})
    out = {"schema_version": SCHEMA_VERSION, "dataset_summary": recipe["summary"]}
    if recipe["outcome"]:
        out["outcome_column"] = recipe["outcome"]
    out["column_descriptions"] = {c: describe(c) for c in columns}
    out["insights"] = insights
    out["templates"] = [{"name": n, "questions": q} for n, q in recipe["templates"]]
    if "experiment" in recipe:
        out["experiment"] = recipe["experiment"]
    return out


def main() -> None:
    manifest = json.loads((OUT / "manifest.json").read_text())
    for entry in manifest["types"]:
        demo = entry["id"]
        recipe = DEMOS[demo]
        columns = recipe["columns"]()
        for level, info in entry["levels"].items():
            assert info["columns"] == len(columns), (demo, len(columns))
            rng = random.Random(f"{demo}-{level}")
            rows = rows_for(demo, info["rows"], rng)
            with open(OUT / info["file"], "w", newline="", encoding="ascii") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(columns)
                w.writerows(rows)
            (OUT / info["artifacts"]).write_text(json.dumps(artifacts(demo, recipe, columns, rows), indent=2) + "\n")


if __name__ == "__main__":
    main()
