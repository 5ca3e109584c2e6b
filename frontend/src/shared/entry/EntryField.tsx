import { useState } from "react";
import { Switch } from "../components/Switch";
import { ROLE_HINTS, type EntryFieldSpec, type EntryValue } from "./entryRules";

const OTHER = "\u0000other";

/** One column's input in an entry form: the kind of input follows the column's kind. */
export function EntryField({
  field,
  value,
  error,
  onChange,
}: {
  field: EntryFieldSpec;
  value: EntryValue;
  error?: string;
  onChange: (value: EntryValue) => void;
}) {
  const id = `entry-${field.column.replace(/\W+/g, "_")}`;
  const label = `${field.label || field.column}${field.nullable ? "" : " *"}`;
  const text = value === null || value === undefined ? "" : String(value);
  const known = field.known_categories ?? [];
  const [other, setOther] = useState(() => text !== "" && !known.includes(text));
  let input: React.ReactNode;
  if (field.kind === "boolean") {
    const on = value === true || text.toLowerCase() === "true";
    const has = value !== null && value !== "";
    input = (
      <div className="entry-boolean">
        <Switch checked={on} onChange={(v) => onChange(v)} label={field.label || field.column} />
        <span>{has ? (on ? "True" : "False") : ""}</span>
        {field.nullable && has && (
          <button type="button" className="btn ghost" onClick={() => onChange(null)}>
            Leave blank
          </button>
        )}
      </div>
    );
  } else if (field.kind === "categorical" && known.length > 0) {
    input = (
      <>
        <select
          id={id}
          className="select"
          value={other ? OTHER : text}
          onChange={(e) => {
            if (e.target.value === OTHER) {
              setOther(true);
              onChange("");
            } else {
              setOther(false);
              onChange(e.target.value);
            }
          }}
        >
          <option value="">Choose one…</option>
          {known.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
          <option value={OTHER}>Other (type a new value)…</option>
        </select>
        {other && <input className="text-input" aria-label="Type the new value" placeholder="Type the new value" value={text} onChange={(e) => onChange(e.target.value)} />}
        {field.categories_truncated && <p className="muted">Showing the most common values. Pick "Other" to type a value not listed.</p>}
      </>
    );
  } else {
    const type = field.kind === "numeric" || field.kind === "integer" ? "number" : field.kind === "date" ? "date" : field.kind === "datetime" ? "datetime-local" : "text";
    input = (
      <input
        id={id}
        className="text-input"
        type={type}
        step={field.kind === "integer" ? "1" : field.kind === "numeric" ? "any" : undefined}
        value={text}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  const hint = field.classification ? ROLE_HINTS[field.classification] : undefined;
  return (
    <div className="entry-field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {input}
      {error ? (
        <p className="entry-error" role="alert">
          {error}
        </p>
      ) : (
        hint && <p className="muted">{hint}</p>
      )}
    </div>
  );
}
