// Test page: exposes the native door, with its raw `invoke`, to the browser tests.
import * as native from "../../../src/native";
import { invoke } from "../../../src/native/bridge";

export const door = { ...native, invoke };
(window as unknown as { native: typeof door }).native = door;
document.getElementById("root")!.textContent = "listo";
