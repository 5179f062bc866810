// Loaded into the real app's page by the journeys and benchmarks that drive it: the mirror's
// disk adapter and the native mirror file operations, as the page's own bundle has them.
import { createMirrorDisk, sha256Hex } from "../../src/mirror/disk";
import { mirrorFs } from "../../src/native";

export const espejo = { createMirrorDisk, mirrorFs, sha256Hex };
(window as unknown as { __espejo: typeof espejo }).__espejo = espejo;
