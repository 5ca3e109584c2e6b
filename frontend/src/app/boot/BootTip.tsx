/** The rotating tip under the splash; the catalogue arrives with the tips module. */
export function BootTip() {
  return null;
}
