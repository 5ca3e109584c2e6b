import type { ReactNode } from "react";
import { ContextMenu, useContextMenu } from "../../shared/menu/ContextMenu";
import type { MenuItem } from "../../shared/menu/tableContextActions";
import { copyText } from "../../shared/shell/clipboard";

/** A table row that opens the "Column actions" menu by right-click or the menu key. */
export function MenuRow({ label, copies, items, children }: { label: string; copies: [string, string][]; items: MenuItem[]; children: ReactNode }) {
  const menu = useContextMenu({ target: "column_row" });
  const all: MenuItem[] = [
    ...copies.map(([what, value], i) => ({ id: `copy-${i}`, label: `Copy ${what}`, onSelect: () => void copyText(value) })),
    ...items.map((it, i) => (i === 0 ? { ...it, dividerBefore: true } : it)),
  ];
  return (
    <>
      <tr tabIndex={0} aria-label={`${label} row, press Shift+F10 for actions`} onContextMenu={menu.onContextMenu} onKeyDown={menu.onKeyDown}>
        {children}
      </tr>
      {menu.open && <ContextMenu {...menu.menuProps} items={all} label="Column actions" />}
    </>
  );
}
