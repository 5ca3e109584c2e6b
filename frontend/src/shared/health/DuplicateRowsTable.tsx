import "./health.css";

type Row = Record<string, unknown>;

export interface DuplicateGroup {
  key: string;
  rows: Row[];
}

/** Rows grouped by their key-column values (compared as JSON text), groups in the order first seen. */
export function groupDuplicateRows(rows: Row[], keyColumns: string[]): DuplicateGroup[] {
  const groups = new Map<string, Row[]>();
  for (const row of rows) {
    const key = JSON.stringify(keyColumns.map((c) => row[c] ?? null));
    const group = groups.get(key);
    if (group) group.push(row);
    else groups.set(key, [row]);
  }
  return [...groups].map(([key, members]) => ({ key, rows: members }));
}

const isEmpty = (v: unknown) => v === null || v === undefined || v === "";

function Cell({ value }: { value: unknown }) {
  if (isEmpty(value)) return <em>empty</em>;
  return <>{typeof value === "object" ? JSON.stringify(value) : String(value)}</>;
}

/** The rows that collide on a record key, one small table per shared key. */
export function DuplicateRowsTable({ rows, keyColumns, truncated }: { rows: Row[]; keyColumns: string[]; truncated?: boolean }) {
  const groups = groupDuplicateRows(rows, keyColumns);
  return (
    <div className="duplicate-rows">
      {groups.map((group) => {
        const columns = Object.keys(group.rows[0]).filter((c) => !c.startsWith("_"));
        return (
          <div className="duplicate-group" key={group.key}>
            <div className="duplicate-group-heading">{group.rows.length} rows share this key</div>
            <table className="duplicate-table">
              <thead>
                <tr>
                  {columns.map((c) => (
                    <th key={c} scope="col">
                      {c}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {group.rows.map((row, i) => (
                  <tr key={i}>
                    {columns.map((c) => (
                      <td key={c}>
                        <Cell value={row[c]} />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        );
      })}
      {truncated && <p className="duplicate-truncated">More rows collide than shown here: this is a bulk issue the count above already covers.</p>}
    </div>
  );
}
