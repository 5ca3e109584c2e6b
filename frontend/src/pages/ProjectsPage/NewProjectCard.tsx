import { Plus } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { onNewProjectRequest, takeNewProjectRequest } from "../../shared/project/newProjectRequest";

/** The first card of the grid: a click turns it into the form that creates a project. */
export function NewProjectCard({
  gated,
  onCreate,
}: {
  gated: boolean;
  /** Resolves true when the project was made; the form then closes. */
  onCreate: (name: string, goal: string) => Promise<boolean>;
}) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [goal, setGoal] = useState("");
  const [sending, setSending] = useState(false);
  const card = useRef<HTMLLIElement>(null);

  useEffect(() => {
    if (takeNewProjectRequest()) setOpen(true);
    return onNewProjectRequest(() => {
      if (takeNewProjectRequest()) setOpen(true);
    });
  }, []);

  const cancel = () => {
    setOpen(false);
    setName("");
    setGoal("");
  };

  if (gated) {
    return (
      <li className="project-card new-project-card gated" aria-disabled="true">
        <Plus aria-hidden size={20} />
        <span className="project-card-name">New project</span>
        <span className="muted">Available once the AI engine is set up</span>
      </li>
    );
  }

  if (!open) {
    return (
      <li className="project-card new-project-card">
        <button type="button" className="project-card-open new-project-open" onClick={() => setOpen(true)}>
          <Plus aria-hidden size={20} />
          <span className="project-card-name">New project</span>
        </button>
      </li>
    );
  }

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || sending) return;
    setSending(true);
    try {
      if (await onCreate(trimmed, goal.trim())) cancel();
    } finally {
      setSending(false);
    }
  };

  return (
    <li
      ref={card}
      className="project-card new-project-card open"
      onBlur={(e) => {
        // Focus leaving the card cancels, unless a request is on its way.
        if (!sending && !card.current?.contains(e.relatedTarget as Node | null)) cancel();
      }}
    >
      <form
        className="new-project-form"
        onSubmit={(e) => void submit(e)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            cancel();
          }
        }}
      >
        <input
          className="text-input"
          aria-label="Project name"
          placeholder="Project name…"
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <input
          className="text-input"
          aria-label="Project goal"
          placeholder="What are you trying to find out?"
          value={goal}
          onChange={(e) => setGoal(e.target.value)}
        />
        <button type="submit" className="btn primary" disabled={sending || !name.trim()}>
          {sending ? "Creating project…" : "Create project"}
        </button>
      </form>
    </li>
  );
}
