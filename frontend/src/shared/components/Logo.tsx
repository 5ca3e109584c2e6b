import { useIsDark } from "../display/theme";

/** The gold mark; a deeper gold on light backgrounds keeps its contrast. */
export function Logo({ size = 20 }: { size?: number }) {
  const dark = useIsDark();
  const fill = dark ? "#e8b931" : "#b8860b";
  return (
    <svg className="logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <circle cx="16" cy="16" r="12" fill="none" stroke={fill} strokeWidth="4" />
      <circle cx="16" cy="16" r="4" fill={fill} />
    </svg>
  );
}
