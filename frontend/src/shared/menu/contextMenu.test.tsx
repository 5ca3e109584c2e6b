import { fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { renderWithProviders } from "../../test/renderWithProviders";
import { ContextMenu, useContextMenu } from "./ContextMenu";

function Row({ name, onPick }: { name: string; onPick: () => void }) {
  const menu = useContextMenu();
  return (
    <div>
      <p onContextMenu={menu.onContextMenu}>{name}</p>
      <ContextMenu {...menu.menuProps} label={`${name} actions`} items={[{ id: "a", label: `Open ${name}`, onSelect: onPick }, { id: "b", label: "Off", disabled: true, onSelect: onPick }]} />
    </div>
  );
}

describe("context menus", () => {
  it("opens at the pointer, runs an item and closes", async () => {
    const pick = vi.fn();
    renderWithProviders(<Row name="alpha" onPick={pick} />);
    fireEvent.contextMenu(screen.getByText("alpha"), { clientX: 20, clientY: 30 });
    const menu = screen.getByRole("menu", { name: "alpha actions" });
    expect(screen.getByRole("menuitem", { name: "Open alpha" })).toHaveFocus();
    await userEvent.click(screen.getByRole("menuitem", { name: "Open alpha" }));
    expect(pick).toHaveBeenCalledOnce();
    expect(menu).not.toBeInTheDocument();
  });

  it("keeps one menu open at a time and closes on Escape", async () => {
    renderWithProviders(
      <>
        <Row name="alpha" onPick={() => {}} />
        <Row name="beta" onPick={() => {}} />
      </>,
    );
    fireEvent.contextMenu(screen.getByText("alpha"));
    fireEvent.contextMenu(screen.getByText("beta"));
    expect(screen.queryByRole("menu", { name: "alpha actions" })).toBeNull();
    expect(screen.getByRole("menu", { name: "beta actions" })).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("leaves the browser's menu alone over editable fields", () => {
    function Field() {
      const menu = useContextMenu();
      return (
        <>
          <input aria-label="name" onContextMenu={menu.onContextMenu} />
          <ContextMenu {...menu.menuProps} items={[]} />
        </>
      );
    }
    renderWithProviders(<Field />);
    fireEvent.contextMenu(screen.getByLabelText("name"));
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
