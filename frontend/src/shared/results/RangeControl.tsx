import { useEffect, useState } from "react";

export interface RangeValue {
  low: number;
  high: number;
}

/** The step of the range sliders: 1 for whole-number bounds, else a hundredth of the span. */
export function rangeStep(min: number, max: number): number {
  if (Number.isInteger(min) && Number.isInteger(max)) return 1;
  const step = (max - min) / 100;
  return step > 0 && Number.isFinite(step) ? step : 1;
}

/**
 * A typed bound applied to the range: the value to keep and what to tell the user.
 * A crossed bound is set to the other one; a bound outside the data is kept as typed.
 */
export function applyBound(
  which: "low" | "high",
  typed: number,
  range: RangeValue,
  min: number,
  max: number,
): { range: RangeValue; message: string | null } {
  if (which === "low" && typed > range.high) {
    return { range: { ...range, low: range.high }, message: `Lowest value ${typed} is above the highest (${range.high}), so it was set to ${range.high}.` };
  }
  if (which === "high" && typed < range.low) {
    return { range: { ...range, high: range.low }, message: `Highest value ${typed} is below the lowest (${range.low}), so it was set to ${range.low}.` };
  }
  const next = { ...range, [which]: typed };
  if (typed < min || typed > max) {
    return { range: next, message: `${typed} is outside the data (${min} to ${max}), so it keeps everything on that side.` };
  }
  return { range: next, message: null };
}

export function RangeControl({
  min,
  max,
  value,
  onChange,
}: {
  min: number;
  max: number;
  value: RangeValue;
  onChange: (v: RangeValue) => void;
}) {
  const step = rangeStep(min, max);
  const [lowText, setLowText] = useState(String(value.low));
  const [highText, setHighText] = useState(String(value.high));
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    setLowText(String(value.low));
    setHighText(String(value.high));
  }, [value.low, value.high]);

  const commit = (which: "low" | "high", text: string) => {
    const typed = Number(text);
    if (text.trim() === "" || !Number.isFinite(typed)) {
      setLowText(String(value.low));
      setHighText(String(value.high));
      return;
    }
    const out = applyBound(which, typed, value, min, max);
    setMessage(out.message);
    setLowText(String(out.range.low));
    setHighText(String(out.range.high));
    onChange(out.range);
  };

  const field = (which: "low" | "high", label: string, text: string, set: (t: string) => void) => (
    <input
      type="number"
      aria-label={label}
      value={text}
      step={step}
      onChange={(e) => set(e.target.value)}
      onBlur={() => commit(which, text)}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit(which, text);
      }}
    />
  );

  return (
    <div className="range-control">
      <input
        type="range"
        aria-label="Minimum"
        min={min}
        max={max}
        step={step}
        value={Math.min(Math.max(value.low, min), max)}
        onChange={(e) => onChange({ ...value, low: Math.min(Number(e.target.value), value.high) })}
      />
      <input
        type="range"
        aria-label="Maximum"
        min={min}
        max={max}
        step={step}
        value={Math.min(Math.max(value.high, min), max)}
        onChange={(e) => onChange({ ...value, high: Math.max(Number(e.target.value), value.low) })}
      />
      <div>
        {field("low", "Minimum value", lowText, setLowText)} <span>to</span> {field("high", "Maximum value", highText, setHighText)}{" "}
        <span className="muted">
          (data: {min} to {max})
        </span>
      </div>
      {message && <p role="status">{message}</p>}
    </div>
  );
}
