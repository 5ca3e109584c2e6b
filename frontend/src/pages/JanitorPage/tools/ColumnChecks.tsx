/** A list of column checkboxes; `order` numbers them in the order ticked. */
export function ColumnChecks({
  columns,
  selected,
  onChange,
  label,
  note,
  numbered = false,
  name,
}: {
  columns: string[];
  selected: string[];
  onChange: (next: string[]) => void;
  label: (c: string) => string;
  note?: (c: string) => string | null;
  numbered?: boolean;
  name: string;
}) {
  return (
    <div className="janitor-checks" role="group" aria-label={name}>
      {columns.map((c) => {
        const at = selected.indexOf(c);
        return (
          <label key={c} className="janitor-check">
            <input
              type="checkbox"
              checked={at >= 0}
              onChange={(e) => onChange(e.target.checked ? [...selected, c] : selected.filter((x) => x !== c))}
            />
            {numbered && at >= 0 && <span className="janitor-order">#{at + 1} </span>}
            {label(c)}
            {note?.(c) && <span className="janitor-muted"> {note(c)}</span>}
          </label>
        );
      })}
    </div>
  );
}

/** A single-column picker. */
export function ColumnSelect({
  columns,
  value,
  onChange,
  label,
  placeholder,
  aria,
  suffix,
}: {
  columns: string[];
  value: string;
  onChange: (c: string) => void;
  label: (c: string) => string;
  placeholder: string;
  aria: string;
  suffix?: (c: string) => string;
}) {
  return (
    <select aria-label={aria} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{placeholder}</option>
      {columns.map((c) => (
        <option key={c} value={c}>
          {label(c)}
          {suffix ? ` ${suffix(c)}` : ""}
        </option>
      ))}
    </select>
  );
}
