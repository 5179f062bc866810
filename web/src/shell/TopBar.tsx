import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { EditorEvent, fire, notify, type EditorEventName } from "../events/editorEvents";
import { currentWindow, decorationLayout, folderOfWindow, isDesktop, onDecorationLayoutChanged, userSentence } from "../native";
import { desktopWords } from "../shared/desktopWords";
import { baseName } from "../shared/paths";
import { openNoteFromDialog } from "./actions";
import appIcon from "../../../icons/tarvo-editor-icon.png";
import familyLogo from "../../../icons/tarvo-logo.png";
import { chooseAnotherFolder, storeFirstRunChoice } from "./firstRun";
import { folderChoiceDeps } from "./folderChoice";
import {
  CheckboxIcon,
  FileIcon,
  FolderIcon,
  MenuIcon,
  PillIcon,
  SearchIcon,
  SidebarIcon,
  WindowCloseIcon,
  WindowMaximizeIcon,
  WindowMinimizeIcon,
} from "./icons";
import { shellParts } from "./parts";
import { useShell } from "./shellStore";
import {
  avatarLetter,
  noteTitle,
  SAVE_STATUS_TEXTS,
  shortcutLabel,
  startsWindowDrag,
  titleRowPress,
  type Press,
} from "./topBar";
import { buttonRoom, effectiveLayout, parseDecorationLayout, type WindowButton, type WindowButtonSides } from "./windowButtons";

function useNotes() {
  const { notes } = shellParts();
  return useSyncExternalStore(notes.subscribe, notes.getState);
}

/** Keeps the focus where it was (in the editor) when a bar button is pressed. */
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

/** A bar button that asks the editor for something and leaves the focus in it. */
function EditorButton(p: { label: string; title?: string; event: EditorEventName; icon: ReactNode }) {
  return (
    <button
      type="button"
      className="tb-btn"
      title={p.title ?? p.label}
      aria-label={p.label}
      onMouseDown={keepFocus}
      onClick={() => fire(p.event)}
    >
      {p.icon}
    </button>
  );
}

const ignore = () => {};

const WINDOW_BUTTON: Record<WindowButton, { title: string; label: string; icon: ReactNode; run(): Promise<unknown> }> = {
  close: { title: "Cerrar", label: "Cerrar la ventana", icon: <WindowCloseIcon />, run: () => currentWindow.close() },
  minimize: { title: "Minimizar", label: "Minimizar la ventana", icon: <WindowMinimizeIcon />, run: () => currentWindow.minimize() },
  maximize: {
    title: "Maximizar",
    label: "Maximizar la ventana",
    icon: <WindowMaximizeIcon />,
    run: () => currentWindow.toggleMaximize(),
  },
};

/** The window's own buttons of one side, in the room the title row leaves for them there. */
function WindowButtons({ side, buttons }: { side: "left" | "right"; buttons: WindowButton[] }) {
  if (buttons.length === 0) return null;
  return (
    <div className={"topbar-window-buttons " + side}>
      {buttons.map((b) => {
        const d = WINDOW_BUTTON[b];
        return (
          <button
            key={b}
            type="button"
            className={"tb-window-btn tb-window-" + b}
            title={d.title}
            aria-label={d.label}
            onMouseDown={keepFocus}
            onClick={() => d.run().catch(ignore)}
          >
            {d.icon}
          </button>
        );
      })}
    </div>
  );
}

/** The desktop's button layout, followed while the window lives. */
function useWindowButtonSides(desktop: boolean): WindowButtonSides {
  const [layout, setLayout] = useState(() => effectiveLayout(decorationLayout()));
  useEffect(() => {
    if (!desktop) return;
    return onDecorationLayoutChanged((l) => setLayout(effectiveLayout(l)));
  }, [desktop]);
  return useMemo(() => parseDecorationLayout(layout), [layout]);
}

/** The application menu opens under its button, from a click or from F10 anywhere in the window. */
function AppMenuButton() {
  const button = useRef<HTMLButtonElement>(null);
  const open = () => {
    const r = button.current?.getBoundingClientRect();
    if (r) currentWindow.popupAppMenu({ x: r.left, y: r.top, width: r.width, height: r.height }).catch(ignore);
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "F10" || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
      e.preventDefault();
      open();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <button ref={button} type="button" className="tb-btn tb-menu" title="Menú (F10)" aria-label="Menú" aria-haspopup="menu" onMouseDown={keepFocus} onClick={open}>
      <MenuIcon />
    </button>
  );
}

async function openFolder(): Promise<void> {
  const { notes } = shellParts();
  try {
    const folder = await chooseAnotherFolder(folderChoiceDeps());
    if (!folder) return;
    notes.setVault(folder);
    notes.setSidebar(true);
    storeFirstRunChoice("elegida");
  } catch (e) {
    const m = userSentence(e, "");
    notify(m ? "No pude abrir la carpeta: " + m : "No pude abrir la carpeta.");
  }
}

export function TopBar({ onSignIn }: { onSignIn(): void }) {
  const parts = shellParts();
  const st = useNotes();
  const desktop = isDesktop();
  const folder = folderOfWindow();
  const [menuOpen, setMenuOpen] = useState(false);
  const bar = useRef<HTMLElement>(null);
  const lastPress = useRef<Press | null>(null);
  const sides = useWindowButtonSides(desktop);
  const room = desktop
    ? ({ "--window-buttons-left": buttonRoom(sides.left.length) + "px", "--window-buttons-right": buttonRoom(sides.right.length) + "px" } as CSSProperties)
    : undefined;

  useEffect(() => {
    if (!menuOpen) return;
    const away = (e: MouseEvent) => {
      if (!bar.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [menuOpen]);

  const status = desktop && st.saveStatus ? SAVE_STATUS_TEXTS[st.saveStatus] : null;
  const opening = useShell((s) => s.openingLaunchFiles);
  const tab = opening ? null : st.activeTab;
  const shortcut = shortcutLabel(navigator.platform ?? "", navigator.userAgent);
  const words = desktopWords();
  const session = st.session;
  const { AiButton, AppearanceButtons } = parts;

  return (
    <header className="topbar" ref={bar} onMouseLeave={() => setMenuOpen(false)}>
      <div
        className="topbar-title-row"
        style={room}
        onMouseDown={(e) => {
          if (e.button !== 0 || !desktop || !startsWindowDrag(e.target as Element)) return;
          e.preventDefault();
          const press = { at: e.timeStamp, x: e.clientX, y: e.clientY };
          if (titleRowPress(lastPress.current, press, e.detail) === "maximize") {
            lastPress.current = null;
            currentWindow.toggleMaximize().catch(ignore);
          } else {
            lastPress.current = press;
            currentWindow.startDragging().catch(ignore);
          }
        }}
      >
        {desktop && <WindowButtons side="left" buttons={sides.left} />}
        {folder ? (
          <div className="topbar-identity" title={folder}>
            <FolderIcon />
            <span className="topbar-name">{baseName(folder)}</span>
          </div>
        ) : (
          <div className="topbar-identity" title="Tarvo Kelmot">
            <img className="topbar-app-icon" src={appIcon} alt="" width={20} height={20} />
            <span className="topbar-name">Tarvo Kelmot</span>
          </div>
        )}
        <div className="topbar-spacer" />
        <div className="topbar-controls">
          <button type="button" className="tb-btn" title={words.openFileButton} onClick={() => void openNoteFromDialog()}>
            <FileIcon />
            <span>{words.openFileButton}</span>
          </button>
          {!folder && (
            <button type="button" className="tb-btn" title="Abrir carpeta…" onClick={() => void openFolder()}>
              <FolderIcon />
              <span>Abrir carpeta…</span>
            </button>
          )}
          <span
            className={"tb-save-status" + (st.saveStatus === "failed" && status ? " failed" : "")}
            title={status?.hint}
            role={st.saveStatus === "failed" && status ? "alert" : undefined}
          >
            {status?.text ?? ""}
          </span>
          <EditorButton label="Buscar" title={words.findButton} event={EditorEvent.findOpen} icon={<SearchIcon />} />
          {AiButton && <AiButton />}
          <span className="tb-sep" aria-hidden="true" />
          {session ? (
            <div className="tb-account">
              <button
                type="button"
                className="tb-user"
                title={session.email ?? undefined}
                aria-expanded={menuOpen}
                onClick={() => setMenuOpen((o) => !o)}
              >
                <span className="tb-avatar">{avatarLetter(session)}</span>
                <span>{session.name || session.email}</span>
              </button>
              {menuOpen && (
                <div className="tb-account-menu" role="menu">
                  <div className="tb-account-who">
                    {(session.email ?? "") + (session.institutionName ? " · " + session.institutionName : "")}
                  </div>
                  <hr />
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setMenuOpen(false);
                      parts.notes.setSession(null);
                      void parts.signOut?.();
                    }}
                  >
                    Cerrar sesión de Tarvo
                  </button>
                </div>
              )}
            </div>
          ) : (
            <button type="button" className="tb-signin" onClick={onSignIn}>
              <img src={familyLogo} alt="" width={18} height={18} />
              <span>Iniciar sesión</span>
            </button>
          )}
          {desktop && <AppMenuButton />}
        </div>
        {desktop && <WindowButtons side="right" buttons={sides.right} />}
      </div>
      <div className="topbar-tabs-row">
        {desktop && (
          <button
            type="button"
            className={"tb-btn tb-sidebar" + (st.sidebarOpen ? " active" : "")}
            title={(st.sidebarOpen ? "Ocultar la barra (" : "Mostrar la barra (") + shortcut + ")"}
            aria-label={st.sidebarOpen ? "Ocultar la barra" : "Mostrar la barra"}
            aria-pressed={st.sidebarOpen}
            onClick={() => parts.notes.toggleSidebar()}
          >
            <SidebarIcon />
          </button>
        )}
        <span className="tb-note-title" title={tab?.path ?? undefined}>
          {tab ? noteTitle(tab.title) : ""}
        </span>
        <EditorButton label="Insertar casilla" event={EditorEvent.insertCheckbox} icon={<CheckboxIcon />} />
        <EditorButton label="Insertar píldora" event={EditorEvent.insertPill} icon={<PillIcon />} />
        {AppearanceButtons && <AppearanceButtons />}
      </div>
    </header>
  );
}
