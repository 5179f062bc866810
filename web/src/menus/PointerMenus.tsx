// The two pointer menus as the shell shows them: their open state lives in the shell's
// store and their items are the shell's.
import { useCallback } from "react";
import { QUICK_ITEMS, RADIAL_ITEMS, type MenuItem } from "../shell/contextMenus";
import { shellStore, useShell } from "../shell/shellStore";
import { QuickMenu, type QuickItem } from "./QuickMenu";
import { RadialMenu } from "./RadialMenu";

const quick = (m: MenuItem): QuickItem => ({ key: m.key, label: m.label, icon: m.icon, description: m.description ?? "", placeholder: m.placeholder, onClick: m.run });
const radialItems = RADIAL_ITEMS.map((m) => ({ key: m.key, label: m.label, onClick: m.run }));
const topItems = QUICK_ITEMS.top.map(quick);
const bottomItems = QUICK_ITEMS.bottom.map(quick);

export function PointerMenus() {
  const radial = useShell((s) => s.radial);
  const q = useShell((s) => s.quick);
  const closeRadial = useCallback(() => shellStore.setState((s) => ({ radial: { ...s.radial, open: false } })), []);
  const closeQuick = useCallback(() => shellStore.setState((s) => ({ quick: { ...s.quick, open: false } })), []);
  return (
    <>
      <RadialMenu open={radial.open} x={radial.x} y={radial.y} items={radialItems} onClose={closeRadial} />
      <QuickMenu open={q.open} x={q.x} y={q.y} topItems={topItems} bottomItems={bottomItems} onClose={closeQuick} />
    </>
  );
}
