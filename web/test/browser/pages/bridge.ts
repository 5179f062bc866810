// Test page: exposes the native door to the browser tests.
import * as native from "../../../src/native";

(window as unknown as { native: typeof native }).native = native;
document.getElementById("root")!.textContent = "listo";
