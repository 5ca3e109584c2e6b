import { ChevronDown } from "lucide-react";
import { useId, type SelectHTMLAttributes } from "react";

export function Select({ label, options, ...rest }: { label: string; options: Array<{ value: string; label: string }> } & SelectHTMLAttributes<HTMLSelectElement>) {
  const id = useId();
  return (
    <div className="select">
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <div className="select-wrap">
        <select id={id} {...rest}>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <ChevronDown aria-hidden size={14} className="select-chevron" />
      </div>
    </div>
  );
}
