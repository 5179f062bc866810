// The root of the page: layout, overlays and the notice. The wiring lives in
// controller.ts; what other features draw comes from the registered parts.
import { Suspense, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { isDesktop, isFolderWindow, userSentence } from "../native";
import { closeDictation, closeFind, closeMicPicker, closeSignIn, openSignIn, signedIn } from "./actions";
import { notify } from "../events/editorEvents";
import { inboxCovers, startShell } from "./controller";
import { watchEditorHost } from "./editorShown";
import { createSuggestedFolder, chooseAnotherFolder, storeFirstRunChoice, SUGGESTED_FOLDER_NAME } from "./firstRun";
import { folderChoiceDeps } from "./folderChoice";
import { FindBar } from "./FindBar";
import { shellParts } from "./parts";
import { layOutRoot } from "./rootLayout";
import { shellStore, useShell } from "./shellStore";
import { TopBar } from "./TopBar";

function NoticeView() {
  const notice = useShell((s) => s.notice);
  if (!notice) return null;
  return (
    <div className={"toast " + notice.kind} role={notice.kind === "err" ? "alert" : "status"}>
      {notice.message}
    </div>
  );
}

function FirstRun() {
  const { FolderWelcome, notes } = shellParts();
  const [error, setError] = useState<string | null>(null);
  const done = (folder: string | null) => {
    if (!folder) return;
    notes.setVault(folder);
    notes.setSidebar(true);
    storeFirstRunChoice("elegida");
    shellStore.setState({ firstRunOpen: false });
  };
  const attempt = (choose: typeof createSuggestedFolder) => () => {
    setError(null);
    return choose(folderChoiceDeps()).then(done, (e: unknown) => setError(userSentence(e, "")));
  };
  return (
    <FolderWelcome
      suggestedName={SUGGESTED_FOLDER_NAME}
      error={error}
      onCreateSuggested={attempt(createSuggestedFolder)}
      onChooseOther={attempt(chooseAnotherFolder)}
      onLater={() => {
        storeFirstRunChoice("despues");
        shellStore.setState({ firstRunOpen: false });
      }}
      onKeep={() => {
        notes.setSidebar(true);
        storeFirstRunChoice("elegida");
        shellStore.setState({ firstRunOpen: false });
      }}
    />
  );
}

function Workspace() {
  const parts = shellParts();
  const { notes, Editor, LaunchScreen, Sidebar, InboxPanel, SignInDialog, overlays, DictationPanel, MicPicker } = parts;
  const st = useSyncExternalStore(notes.subscribe, notes.getState);
  const s = useShell((x) => x);
  const desktop = isDesktop();
  const editorHost = useRef<HTMLDivElement>(null);
  const covered = inboxCovers();

  useEffect(
    () => layOutRoot({ sidebarOpen: desktop && st.sidebarOpen, findOpen: s.findOpen, sidebarWidth: s.sidebarWidth }),
    [desktop, st.sidebarOpen, s.findOpen, s.sidebarWidth],
  );

  useEffect(() => (editorHost.current ? watchEditorHost(editorHost.current) : undefined), []);

  useEffect(() => {
    const host = editorHost.current;
    if (!host) return;
    if (covered) {
      if (host.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
      host.setAttribute("inert", "");
    } else host.removeAttribute("inert");
  }, [covered]);

  return (
    <>
      <div className="editor-host" ref={editorHost}>
        {s.openingLaunchFiles && LaunchScreen && <LaunchScreen />}
        {Editor && !s.openingLaunchFiles && (
          <Suspense fallback={null}>
            <Editor
              onRadialMenu={(x, y) => shellStore.setState({ radial: { open: true, x, y } })}
              onQuickMenu={(x, y) => shellStore.setState({ quick: { open: true, x, y } })}
            />
          </Suspense>
        )}
      </div>
      {covered && InboxPanel && (
        <Suspense fallback={null}>
          <InboxPanel onSignIn={() => openSignIn()} />
        </Suspense>
      )}
      {desktop && st.sidebarOpen && Sidebar && <Sidebar width={s.sidebarWidth} />}
      <TopBar onSignIn={() => openSignIn()} />
      {s.firstRunOpen && <FirstRun />}
      {overlays?.map((O, i) => <O key={i} openSignIn={openSignIn} />)}
      {s.signInOpen && SignInDialog && <SignInDialog onClose={closeSignIn} onSuccess={signedIn} />}
      <Suspense fallback={null}>
        {s.micPickerOpen && MicPicker && <MicPicker onClose={closeMicPicker} />}
        {s.dictationOpen && DictationPanel && <DictationPanel onClose={closeDictation} onError={(t) => notify(t)} />}
      </Suspense>
      {s.findOpen && <FindBar request={s.findRequest} onClose={closeFind} />}
      <NoticeView />
    </>
  );
}

export function Shell() {
  useEffect(() => startShell(), []);
  const { UpdateGate } = shellParts();
  const ws = <Workspace />;
  return !isFolderWindow() && UpdateGate ? <UpdateGate>{ws}</UpdateGate> : ws;
}
