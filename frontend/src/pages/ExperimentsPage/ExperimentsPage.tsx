import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import { api, describeError, useApiQuery } from "../../shared/api";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { useScrollRestore } from "../../shared/hooks/useScrollRestore";
import { ConfirmModal } from "../../shared/overlay/ConfirmModal";
import type { PageProps } from "../../shared/project/pageProps";
import type { ListedDesign, ListedExperiment } from "./experimentTypes";
import { DesignView, DesignWizard } from "./DesignMode";
import { ExperimentView } from "./ExperimentView";
import { ExperimentWizard } from "./ExperimentWizard";
import { DESIGN_TYPES, plural, track, updatedText } from "./experimentRules";
import "./experiments.css";

type Mode = "adaptive" | "design";

interface GateState {
  observational: boolean;
  unit: string | null;
  designed: boolean;
}

function Gate({ gate, onDesigned, onBypass }: { gate: GateState; onDesigned: () => void; onBypass: () => void }) {
  const opening = gate.unit ? `Each row here looks like one "${gate.unit}", not one experimental run: ` : "Each row here looks like one person or record, not one experimental run: ";
  return (
    <section className="exp-card exp-gate" aria-label="Experiments plans runs you control">
      <h2>Experiments plans runs you control</h2>
      <p>
        {opening}a factorial design, a screening design or the suggest-next loop all assume you can set the independent variables and observe the outcome. You cannot set
        what a survey respondent answered.
      </p>
      <ul>
        <li>
          <Link to="/factors">Factor Finder: what drives what</Link>
        </li>
        <li>
          <Link to="/describe">Statistics: compare groups</Link>
        </li>
        <li>
          <Link to="/describe" state={{ trialStarter: true }}>
            Finished randomised trial: open the trial starter
          </Link>
        </li>
      </ul>
      <p>Each row one run you set up? The experiment you define next starts from this dataset's rows as its warm start, and ORVEN remembers the choice for this dataset.</p>
      <button type="button" className="btn primary" onClick={onDesigned}>
        These rows are runs of a designed experiment
      </button>
      <button type="button" className="btn" onClick={onBypass}>
        I am planning a new experiment anyway
      </button>
    </section>
  );
}

function ExperimentList({ dataset, onOpen, onNew }: { dataset: string; onOpen: (id: string) => void; onNew: () => void }) {
  const [items, setItems] = useState<ListedExperiment[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [confirm, setConfirm] = useState<ListedExperiment | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const load = useCallback(() => {
    setFailed(false);
    api.get("/experiments", { params: { query: { dataset_name: dataset } } }).then((r) => setItems(r.experiments), () => setFailed(true));
  }, [dataset]);
  useEffect(load, [load]);
  if (failed) return <p className="exp-error">Could not load experiments.</p>;
  if (!items) return <p>Loading…</p>;
  if (items.length === 0)
    return (
      <div className="empty-state">
        <h2>No experiments yet</h2>
        <p>
          An experiment is a loop: you tell ORVEN what you can change and what you're trying to improve, and it suggests combinations to try next, starting from runs you've
          already done.
        </p>
        <button type="button" className="btn primary" onClick={onNew}>
          Define an experiment
        </button>
      </div>
    );
  return (
    <div>
      <button type="button" className="btn primary" onClick={onNew}>
        New experiment
      </button>
      <ul className="exp-list">
        {items.map((e) => (
          <li key={e.id} className="exp-card">
            <button type="button" className="btn ghost" onClick={() => onOpen(e.id)}>
              Open {e.name}
            </button>
            <span className="exp-muted">{updatedText(e.updated_at)}</span>
            <button type="button" className="btn ghost size-sm danger" onClick={() => setConfirm(e)}>
              Delete {e.name}
            </button>
          </li>
        ))}
      </ul>
      {deleteError && <p className="exp-error">{deleteError}</p>}
      {confirm && (
        <ConfirmModal
          title="Delete this experiment?"
          message="All recorded runs for this experiment will be permanently removed. This cannot be undone."
          confirmLabel="Delete"
          danger
          onCancel={() => setConfirm(null)}
          onConfirm={async () => {
            const target = confirm;
            setConfirm(null);
            try {
              await api.delete("/experiments/{experiment_id}", { params: { path: { experiment_id: target.id } } });
              setDeleteError(null);
              load();
            } catch (e) {
              setDeleteError(describeError(e, "The delete did not go through. The experiment is still there."));
            }
          }}
        />
      )}
    </div>
  );
}

function DesignList({ dataset, onOpen, onNew }: { dataset: string; onOpen: (id: string) => void; onNew: () => void }) {
  const [items, setItems] = useState<ListedDesign[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [confirm, setConfirm] = useState<ListedDesign | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const load = useCallback(() => {
    setFailed(false);
    api.get("/experiment-designs", { params: { query: { dataset_name: dataset } } }).then((r) => setItems(r.designs), () => setFailed(true));
  }, [dataset]);
  useEffect(load, [load]);
  if (failed) return <p className="exp-error">Could not load designs.</p>;
  if (!items) return <p>Loading…</p>;
  if (items.length === 0)
    return (
      <div className="empty-state">
        <h2>No designs yet</h2>
        <p>
          Plan a batch of runs up front, using a full or fractional factorial, Plackett-Burman screening, or a Latin hypercube, and get a randomized, replicated run sheet to
          take to the bench.
        </p>
        <button type="button" className="btn primary" onClick={onNew}>
          Plan all runs up front
        </button>
      </div>
    );
  return (
    <div>
      <button type="button" className="btn primary" onClick={onNew}>
        New design
      </button>
      <ul className="exp-list">
        {items.map((d) => (
          <li key={d.id} className="exp-card">
            <button type="button" className="btn ghost" onClick={() => onOpen(d.id)}>
              {d.name}
            </button>
            <span>{DESIGN_TYPES.find((t) => t.id === d.design_type)?.listName}</span>
            <span className="exp-muted">{d.n_recorded ? `${d.n_recorded}/${d.n_runs} recorded` : "No results yet"}</span>
            <button type="button" className="btn ghost size-sm danger" onClick={() => setConfirm(d)}>
              Delete design
            </button>
          </li>
        ))}
      </ul>
      {deleteError && <p className="exp-error">{deleteError}</p>}
      {confirm && (
        <ConfirmModal
          title="Delete this design?"
          message="Its whole run sheet, including any recorded outcomes, will be permanently removed. This cannot be undone."
          confirmLabel="Delete"
          danger
          onCancel={() => setConfirm(null)}
          onConfirm={async () => {
            const target = confirm;
            setConfirm(null);
            try {
              await api.delete("/experiment-designs/{design_id}", { params: { path: { design_id: target.id } } });
              setDeleteError(null);
              load();
            } catch (e) {
              setDeleteError(describeError(e, "The delete did not go through. The design is still there."));
            }
          }}
        />
      )}
    </div>
  );
}

/** The Experiments page: the gate, then the adaptive loop and planned designs. */
export default function ExperimentsPage({ activeProject = null, activeDataset = null }: Partial<PageProps>) {
  const navigate = useNavigate();
  const gateQuery = { params: { query: { dataset_name: activeDataset ?? "", project_id: activeProject ?? "" } }, enabled: !!activeDataset };
  const gateRead = useApiQuery("/experiments/gate", gateQuery);
  const designedRead = useApiQuery("/experiments/gate/designed-runs", gateQuery);
  // A choice made here holds for the dataset it was made on.
  const [declared, setDeclared] = useState<{ dataset: string | null; designed: boolean } | null>(null);
  const [bypassed, setBypassed] = useState(false);
  const [mode, setMode] = useState<Mode>("adaptive");
  const [experimentId, setExperimentId] = useState<string | null>(null);
  const [designId, setDesignId] = useState<string | null>(null);
  const [wizard, setWizard] = useState<Mode | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const scroller = useRef<HTMLElement>(null);
  useScrollRestore(scroller, `experiments:${activeProject ?? ""}:${activeDataset ?? ""}`);
  // One scrolling frame for every state of the page, so its position is kept per project and dataset.
  const frame = (children: ReactNode) => (
    <main className="exp-page" ref={scroller}>
      {children}
    </main>
  );

  useEffect(() => {
    setBypassed(false);
    setExperimentId(null);
    setDesignId(null);
    setWizard(null);
  }, [activeDataset, activeProject]);
  const gate: GateState | null =
    gateRead.error || designedRead.error
      ? { observational: false, unit: null, designed: false }
      : gateRead.data && designedRead.data
        ? {
            observational: gateRead.data.observational,
            unit: gateRead.data.unit_column ?? null,
            designed: declared?.dataset === activeDataset ? declared.designed : designedRead.data.designed,
          }
        : null;

  if (!activeDataset)
    return frame(
      <>
        <h1>Experiments</h1>
        <p>Open a dataset to define an experiment.</p>
        <NoDatasetState screen="experiments" />
      </>,
    );
  if (!gate) return frame("Loading…");
  const declare = async (designed: boolean) => {
    try {
      const now = (await api.put("/experiments/gate/designed-runs", { body: { dataset_name: activeDataset, project_id: activeProject, designed } })).designed;
      setDeclared({ dataset: activeDataset, designed: now });
    } catch {
      setNotice("Could not save that choice.");
    }
  };
  if (gate.observational && !gate.designed && !bypassed)
    return frame(
      <>
        <h1>Experiments</h1>
        <Gate
          gate={gate}
          onDesigned={() => void declare(true)}
          onBypass={() => {
            track("plan_anyway");
            setBypassed(true);
          }}
        />
      </>,
    );

  return frame(
    <>
      <h1>Experiments</h1>
      {gate.designed && (
        <p className="exp-note">
          You told ORVEN these rows are runs of a designed experiment.{" "}
          <button type="button" className="btn ghost size-sm" onClick={() => void declare(false)}>
            These rows are not experiment runs
          </button>
        </p>
      )}
      <p className="exp-note">
        Analysing a finished randomised trial? That lives in Statistics.{" "}
        <button type="button" className="btn ghost size-sm" onClick={() => navigate("/describe", { state: { trialStarter: true } })}>
          Open the trial / intervention study starter
        </button>
      </p>
      <div role="tablist" aria-label="Experiment mode" className="exp-tabs">
        <button type="button" role="tab" aria-selected={mode === "adaptive"} title="Already have some results: ORVEN suggests the single next run most worth trying, and repeats as results come in." onClick={() => setMode("adaptive")}>
          Pick the next run from my results
        </button>
        <button type="button" role="tab" aria-selected={mode === "design"} title="No data yet: lay out the whole set of runs to test before you start." onClick={() => setMode("design")}>
          Plan all runs up front
        </button>
      </div>
      {notice && (
        <p className="exp-good" role="status">
          {notice}
        </p>
      )}
      {mode === "adaptive" &&
        (wizard === "adaptive" ? (
          <ExperimentWizard
            dataset={activeDataset}
            project={activeProject}
            onCancel={() => setWizard(null)}
            onCreated={(e) => {
              setWizard(null);
              setExperimentId(e.id);
            }}
          />
        ) : experimentId ? (
          <ExperimentView id={experimentId} onBack={() => setExperimentId(null)} />
        ) : (
          <ExperimentList dataset={activeDataset} onOpen={setExperimentId} onNew={() => setWizard("adaptive")} />
        ))}
      {mode === "design" &&
        (wizard === "design" ? (
          <DesignWizard
            dataset={activeDataset}
            project={activeProject}
            onCancel={() => setWizard(null)}
            onCreated={(d) => {
              setWizard(null);
              setDesignId(d.id);
            }}
          />
        ) : designId ? (
          <DesignView
            id={designId}
            onBack={() => setDesignId(null)}
            onPromoted={(id, seeded) => {
              setNotice(`Promoted to an adaptive experiment, seeded with ${seeded} recorded ${plural(seeded, "run")}.`);
              setExperimentId(id);
              setMode("adaptive");
            }}
          />
        ) : (
          <DesignList dataset={activeDataset} onOpen={setDesignId} onNew={() => setWizard("design")} />
        ))}
    </>,
  );
}
