import { createRoot } from "react-dom/client";

function App() {
  return <header className="top-bar">Tarvo Kelmot</header>;
}

createRoot(document.getElementById("root")!).render(<App />);
