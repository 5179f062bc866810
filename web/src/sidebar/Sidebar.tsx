// The sidebar: the notes folder as a tree of notes and folders, its head buttons, the
// inbox toggle at its foot and the strip that sets its width.
import { useCallback, useEffect, useRef, useSyncExternalStore, type CSSProperties } from "react";
import { useStore } from "zustand";
import { EditorEvent, fire, notify, on } from "../events/editorEvents";
import { isFolderWindow, userSentence } from "../native";
import { allowNotesFolder, type FolderEntry } from "../notes/files";
import { notesStore } from "../notes/store";
import { chooseAnotherFolder, createSuggestedFolder, storeFirstRunChoice } from "../shell/firstRun";
import { folderChoiceDeps } from "../shell/folderChoice";
import { shellStore } from "../shell/shellStore";
import { desktopWords } from "../shared/desktopWords";
import { baseName, parentFolder } from "../shared/paths";
import {
  commitRename,
  deleteEntry,
  displayName,
  dropFiles,
  moveEntry,
  newFolderIn,
  newNoteIn,
  placeOf,
  releaseUnfinished,
  startRename,
} from "./actions";
import { ChangeFolderIcon, FolderIcon, NewFolderIcon, NewNoteIcon, NoteIcon } from "./icons";
import { dropAllowed, dropTarget, sameDropTarget, type DropTarget } from "./order";
import {
  clampWidth,
  DEFAULT_WIDTH,
  expandFolder,
  loadFolder,
  refreshTree,
  resetTree,
  revealInFinder,
  storeSidebarWidth,
  toggleFolder,
  treeStore,
  visibleRows,
  type TreeState,
} from "./tree";
import { TreeMenu, type TreeMenuItem } from "./TreeMenu";

export const ENTRY_TYPE = "application/x-tarvo-entry";
const HOVER_OPEN_MS = 650;

function useTree<T>(select: (s: TreeState) => T): T {
  return useStore(treeStore, select);
}

export async function chooseFolder(kind: "suggested" | "other"): Promise<void> {
  try {
    const deps = folderChoiceDeps();
    const path = kind === "suggested" ? await createSuggestedFolder(deps) : await chooseAnotherFolder(deps);
    if (!path) return;
    notesStore.getState().setVault(path);
    notesStore.getState().setSidebar(true);
    storeFirstRunChoice("elegida");
  } catch (e) {
    const t = userSentence(e, "");
    notify(t ? `No pude abrir la carpeta: ${t}` : "No pude abrir la carpeta.");
  }
}

function setWidth(w: number): void {
  shellStore.setState({ sidebarWidth: w });
}

let dragged: FolderEntry | null = null;

export function Sidebar({ width }: { width: number }) {
  // Only what the sidebar draws: a keystroke in the editor changes the store but none of these.
  const root = useSyncExternalStore(notesStore.subscribe, () => notesStore.getState().vaultPath);
  const kelmotOpen = useSyncExternalStore(notesStore.subscribe, () => notesStore.getState().kelmotOpen);
  const tree = useTree((s) => s);
  const body = useRef<HTMLDivElement>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const justEntered = useRef(false);
  const main = !isFolderWindow();
  const activePath = useSyncExternalStore(notesStore.subscribe, () => notesStore.getState().activeTab()?.path ?? null);
  const rows = root ? visibleRows(tree, root) : [];
  const indexOf = new Map(rows.map((r, i) => [r.path, i] as const));

  const focusTree = useCallback(() => body.current?.focus(), []);

  // The notes folder: start over whenever it changes.
  useEffect(() => {
    releaseUnfinished(false);
    resetTree();
    if (!root) return;
    let gone = false;
    void (async () => {
      if (main) await allowNotesFolder(root);
      if (!gone) await refreshTree();
    })();
    return () => {
      gone = true;
    };
  }, [root, main]);

  useEffect(
    () => () => {
      clearTimeout(hoverTimer.current);
      releaseUnfinished(true);
    },
    [],
  );

  // The sidebar hangs under the top bar, whose height follows its content.
  useEffect(() => {
    const bar = document.querySelector<HTMLElement>(".topbar");
    if (!bar || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => document.documentElement.style.setProperty("--topbar-h", `${bar.offsetHeight}px`));
    ro.observe(bar);
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    const stops = [on(EditorEvent.focusReturn, () => void refreshTree()), on(EditorEvent.treeRefresh, () => void refreshTree())];
    return () => stops.forEach((s) => s());
  }, []);

  // The note on show: its folder is listed again when the listing lacks it; a folder window follows it.
  const seen = useRef<string | null>(null);
  useEffect(() => {
    if (!root || !activePath || !activePath.startsWith(root + "/") || seen.current === activePath) return;
    const listing = tree.listings.get(parentFolder(activePath));
    if (!listing) return;
    seen.current = activePath;
    if (!listing.some((e) => e.path === activePath)) {
      void loadFolder(parentFolder(activePath));
    } else if (!main) {
      treeStore.setState({ selected: activePath });
      setTimeout(() => scrollToRow(activePath), 0);
    }
  }, [activePath, root, tree.listings, main]);

  const scrollToRow = (path: string) => {
    const el = body.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
    el?.scrollIntoView?.({ block: "nearest" });
  };
  const select = (path: string | null) => {
    treeStore.setState({ selected: path });
    if (path) setTimeout(() => scrollToRow(path), 0);
  };

  const openNote = (path: string) => {
    void notesStore
      .getState()
      .openPath(path)
      .then(() =>
        setTimeout(() => {
          if (!document.activeElement?.classList.contains("tree-rename")) fire(EditorEvent.focus);
        }, 0),
      );
  };

  const menuItems = (entry: FolderEntry | null): TreeMenuItem[] => {
    const items: TreeMenuItem[] = [];
    if (entry && !entry.isDir) items.push({ label: "Abrir", run: () => openNote(entry.path) });
    if (entry?.isDir) items.push({ label: tree.expanded.has(entry.path) ? "Cerrar carpeta" : "Abrir carpeta", run: () => toggleFolder(entry.path) });
    const place = placeOf(entry);
    items.push({ label: entry?.isDir ? "Nueva nota aquí" : "Nueva nota", run: () => place && void newNoteIn(place) });
    items.push({ label: entry?.isDir ? "Nueva carpeta aquí" : "Nueva carpeta", run: () => place && void newFolderIn(place) });
    if (entry) {
      items.push({ label: "Renombrar", run: () => startRename(entry) });
      items.push({ label: entry.isDir ? "Borrar carpeta…" : "Borrar nota…", danger: true, run: () => void deleteEntry(entry, focusTree) });
      items.push({ label: desktopWords().revealItem, run: () => void revealInFinder(entry) });
    } else {
      items.push({ label: "Actualizar", run: () => void refreshTree() });
      if (main) items.push({ label: "Cambiar de carpeta…", run: () => void chooseFolder("other") });
    }
    return items;
  };

  const selectedEntry = (): FolderEntry | null => {
    const sel = tree.selected;
    if (sel === null) return null;
    const i = indexOf.get(sel);
    return i === undefined ? null : rows[i].entry;
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (tree.rename || (e.target as HTMLElement).closest("input, textarea")) return;
    const i = tree.selected === null ? -1 : (indexOf.get(tree.selected) ?? -1);
    const entry = selectedEntry();
    const handled = () => e.preventDefault();
    if (e.key === "ArrowDown") {
      handled();
      if (rows.length > 0) select(rows[i < 0 || i >= rows.length - 1 ? 0 : i + 1].path);
      return;
    }
    if (e.key === "ArrowUp") {
      handled();
      if (rows.length > 0) select(rows[i <= 0 ? 0 : i - 1].path);
      return;
    }
    if (!entry) return;
    if (e.key === "ArrowRight" && entry.isDir) {
      handled();
      expandFolder(entry.path);
    } else if (e.key === "ArrowLeft" && entry.isDir && tree.expanded.has(entry.path)) {
      handled();
      toggleFolder(entry.path);
    } else if (e.key === "F2") {
      handled();
      startRename(entry);
    } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      handled();
      const el = body.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(entry.path)}"]`);
      const r = el?.getBoundingClientRect();
      treeStore.setState({ menu: { x: r?.left ?? 0, y: r?.bottom ?? 0, entry } });
    } else if (e.key === "Delete" || (e.key === "Backspace" && (e.metaKey || e.ctrlKey))) {
      handled();
      void deleteEntry(entry, focusTree);
    } else if (e.key === "Enter" || e.key === " ") {
      handled();
      if (entry.isDir) toggleFolder(entry.path);
      else openNote(entry.path);
    }
  };

  // ---- drag and drop over the tree body ----
  const targetAt = (clientY: number): DropTarget | null => {
    const el = body.current;
    if (!el || !root) return null;
    const rect = el.getBoundingClientRect();
    const hit = document.elementFromPoint(rect.left + rect.width / 2, clientY);
    const row = hit && el.contains(hit) ? (hit.closest("[data-path], [data-dir]") as HTMLElement | null) : null;
    if (row && row.dataset.dir !== undefined && row.dataset.path === undefined) {
      const i = indexOf.get(row.dataset.dir);
      if (i !== undefined) return dropTarget(rows, i, 1, root);
    }
    if (row && row.dataset.path !== undefined) {
      const i = indexOf.get(row.dataset.path);
      if (i !== undefined) {
        const r = row.getBoundingClientRect();
        return dropTarget(rows, i, r.height > 0 ? (clientY - r.top) / r.height : 0.5, root);
      }
    }
    const first = rows.length > 0 ? el.querySelector<HTMLElement>(`[data-path="${CSS.escape(rows[0].path)}"]`) : null;
    if (first && clientY < first.getBoundingClientRect().top) return dropTarget(rows, -1, 0, root);
    return dropTarget(rows, rows.length, 0, root);
  };

  const setTarget = (t: DropTarget | null) => {
    if (sameDropTarget(t, treeStore.getState().dropTarget)) return;
    treeStore.setState({ dropTarget: t });
    clearTimeout(hoverTimer.current);
    if (t && t.kind === "folder" && t.dir !== root && !treeStore.getState().expanded.has(t.dir)) {
      hoverTimer.current = setTimeout(() => expandFolder(t.dir), HOVER_OPEN_MS);
    }
  };

  const onDragOver = (e: React.DragEvent) => {
    const types = [...e.dataTransfer.types];
    const isEntry = types.includes(ENTRY_TYPE) && dragged !== null;
    if (!isEntry && !types.includes("Files")) return;
    const t = targetAt(e.clientY);
    if (!t || !dropAllowed(t, isEntry ? dragged : null)) {
      setTarget(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = isEntry ? "move" : "copy";
    setTarget(t);
  };

  const onDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const isEntry = [...e.dataTransfer.types].includes(ENTRY_TYPE) && dragged !== null;
    const t = treeStore.getState().dropTarget ?? targetAt(e.clientY);
    clearTimeout(hoverTimer.current);
    treeStore.setState({ dropTarget: null });
    const entry = dragged;
    dragged = null;
    if (!t || !dropAllowed(t, isEntry ? entry : null)) return;
    if (isEntry && entry) void moveEntry(entry, t);
    else if (!isEntry) void dropFiles(t, e.dataTransfer.items as unknown as ArrayLike<never>, e.dataTransfer.files);
  };

  // ---- width ----
  const startResize = (e: React.PointerEvent) => {
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = width;
    let last = w0;
    document.documentElement.classList.add("sidebar-resizing");
    const move = (ev: PointerEvent) => {
      last = clampWidth(w0 + ev.clientX - x0);
      setWidth(last);
    };
    const up = () => {
      document.documentElement.classList.remove("sidebar-resizing");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      storeSidebarWidth(last);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  // ---- rows ----
  const t = tree.dropTarget;
  const renderRows = (folder: string, depth: number) =>
    (tree.listings.get(folder) ?? []).map((entry) => {
      const open = entry.isDir && tree.expanded.has(entry.path);
      const renaming = tree.rename?.path === entry.path;
      const lineHere = t && t.kind === "line" && t.anchor === entry.path ? t : null;
      const classes = ["tree-row", entry.isDir ? "dir" : "file"];
      if (entry.path === activePath) classes.push("active");
      if (tree.selected === entry.path) classes.push("selected");
      if (t && t.kind === "folder" && t.dir === entry.path) classes.push("drop-target");
      if (lineHere) classes.push(lineHere.edge === "before" ? "drop-before" : "drop-after");
      if (renaming) classes.push("renaming");
      const style = { "--tree-depth": depth, ...(lineHere ? { "--drop-depth": lineHere.depth } : {}) } as CSSProperties;
      const children = open ? tree.listings.get(entry.path) : undefined;
      const firstInside = !!lineHere && lineHere.anchor === lineHere.dir && open;
      return (
        <div key={entry.path} role="none">
          <div
            className={classes.join(" ")}
            data-path={entry.path}
            role="treeitem"
            aria-level={depth + 1}
            aria-expanded={entry.isDir ? open : undefined}
            aria-selected={tree.selected === entry.path}
            aria-current={entry.path === activePath ? "true" : undefined}
            title={entry.path}
            style={style}
            draggable={!renaming}
            onDragStart={(e) => {
              if (renaming) return;
              dragged = entry;
              e.dataTransfer.setData(ENTRY_TYPE, entry.path);
              e.dataTransfer.effectAllowed = "move";
            }}
            onDragEnd={() => {
              dragged = null;
              treeStore.setState({ dropTarget: null });
            }}
            onClick={(e) => {
              e.stopPropagation();
              select(entry.path);
              if (!entry.isDir && e.detail < 2 && !renaming) openNote(entry.path);
            }}
            onDoubleClick={(e) => {
              e.stopPropagation();
              if (!renaming) startRename(entry);
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              e.stopPropagation();
              select(entry.path);
              treeStore.setState({ menu: { x: e.clientX, y: e.clientY, entry } });
            }}
          >
            <span
              className={"tree-caret" + (entry.isDir ? "" : " empty")}
              onClick={(e) => {
                if (!entry.isDir) return;
                e.stopPropagation();
                select(entry.path);
                toggleFolder(entry.path);
              }}
            >
              {entry.isDir ? (open ? "▾" : "▸") : ""}
            </span>
            <span className="tree-icon">{entry.isDir ? <FolderIcon /> : <NoteIcon />}</span>
            {renaming ? (
              <RenameField isDir={entry.isDir} />
            ) : (
              <span className="tree-name">{displayName(entry)}</span>
            )}
          </div>
          {open && (
            <div role="group" className={firstInside ? "drop-first" : undefined}>
              {children && children.length === 0 ? (
                <div
                  className={"tree-empty" + (firstInside ? " drop-after" : "")}
                  data-dir={entry.path}
                  style={{ "--tree-depth": depth + 1 } as CSSProperties}
                >
                  Vacía
                </div>
              ) : (
                renderRows(entry.path, depth + 1)
              )}
            </div>
          )}
        </div>
      );
    });

  const rootListing = root ? tree.listings.get(root) : undefined;
  let content;
  if (!root) {
    content = (
      <div className="sidebar-empty">
        <p>Elegí una carpeta para tus notas. Acá vas a ver sus notas y carpetas, y podés ordenarlas arrastrando.</p>
        <button type="button" className="btn-primary" onClick={() => void chooseFolder("suggested")}>
          Crear «Tarvo-Kelmot» en el Escritorio
        </button>
        <button type="button" className="btn-outline" onClick={() => void chooseFolder("other")}>
          Elegir otra carpeta…
        </button>
      </div>
    );
  } else if (tree.rootError) {
    content = (
      <div className="sidebar-empty">
        <p>{tree.rootError}</p>
        {main && (
          <button type="button" className="btn-primary" onClick={() => void chooseFolder("other")}>
            Elegir otra carpeta…
          </button>
        )}
        <button type="button" className="btn-outline" onClick={() => void refreshTree()}>
          Volver a intentar
        </button>
      </div>
    );
  } else if (!rootListing) {
    content = <p className="panel-msg">Cargando…</p>;
  } else if (rootListing.length === 0) {
    content = <p className="panel-msg">La carpeta está vacía. Creá una nota con el botón de arriba o con clic derecho.</p>;
  } else {
    content = renderRows(root, 0);
  }

  const headPlace = () => placeOf(selectedEntry());

  return (
    <aside className="sidebar" aria-label="Carpeta de notas" style={{ width }}>
      <div className="sidebar-head">
        <span className="sidebar-title" title={root ?? undefined}>
          {root ? baseName(root) || root : "Notas"}
        </span>
        <span className="sidebar-actions">
          {root && !tree.rootError && (
            <>
              <button type="button" title="Nueva nota" aria-label="Nueva nota" onClick={() => { const p = headPlace(); if (p) void newNoteIn(p); }}>
                <NewNoteIcon />
              </button>
              <button type="button" title="Nueva carpeta" aria-label="Nueva carpeta" onClick={() => { const p = headPlace(); if (p) void newFolderIn(p); }}>
                <NewFolderIcon />
              </button>
            </>
          )}
          {main && (
            <button type="button" title="Cambiar de carpeta" aria-label="Cambiar de carpeta" onClick={() => void chooseFolder("other")}>
              <ChangeFolderIcon />
            </button>
          )}
        </span>
      </div>
      <div
        ref={body}
        className={"sidebar-body" + (t && t.kind === "folder" && t.dir === root ? " drop-target" : "")}
        role="tree"
        aria-label="Notas y carpetas"
        tabIndex={0}
        onKeyDown={onKeyDown}
        onClick={() => treeStore.setState({ selected: null })}
        onContextMenu={(e) => {
          e.preventDefault();
          if (root && !tree.rootError) treeStore.setState({ menu: { x: e.clientX, y: e.clientY, entry: null } });
        }}
        onDragEnter={(e) => {
          // Some engines send the leave of the row left behind after the enter of the next
          // one, without naming where the pointer went.
          justEntered.current = true;
          setTimeout(() => (justEntered.current = false), 0);
          onDragOver(e);
        }}
        onDragOver={onDragOver}
        onDragLeave={(e) => {
          const to = e.relatedTarget as Node | null;
          if (to ? body.current?.contains(to) : justEntered.current) return;
          clearTimeout(hoverTimer.current);
          treeStore.setState({ dropTarget: null });
        }}
        onDrop={onDrop}
      >
        {content}
      </div>
      <div className="sidebar-foot">
        <button
          type="button"
          className={"sidebar-kelmot" + (kelmotOpen ? " active" : "")}
          aria-pressed={kelmotOpen}
          title="Mis notas: tus notas y enlaces de Tarvo"
          onClick={() => notesStore.getState().setKelmotOpen(!notesStore.getState().kelmotOpen)}
        >
          Mis notas
        </button>
      </div>
      <div
        className="sidebar-resizer"
        role="separator"
        aria-orientation="vertical"
        aria-label="Ancho de la barra"
        onPointerDown={startResize}
        onDoubleClick={() => {
          setWidth(DEFAULT_WIDTH);
          storeSidebarWidth(DEFAULT_WIDTH);
        }}
      />
      {tree.menu && (
        <TreeMenu
          x={tree.menu.x}
          y={tree.menu.y}
          items={menuItems(tree.menu.entry)}
          onClose={(back) => {
            treeStore.setState({ menu: null });
            if (back) focusTree();
          }}
        />
      )}
    </aside>
  );
}

function RenameField({ isDir }: { isDir: boolean }) {
  const value = useTree((s) => s.rename?.value ?? "");
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <input
      ref={ref}
      className="tree-rename"
      aria-label={isDir ? "Nombre de la carpeta" : "Nombre de la nota"}
      spellCheck={false}
      value={value}
      onChange={(e) => treeStore.setState((s) => (s.rename ? { rename: { ...s.rename, value: e.target.value } } : {}))}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          void commitRename(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          void commitRename(false);
        }
      }}
      onBlur={() => void commitRename(true)}
    />
  );
}
