// Test page: the files adapter and the hosted-database client, for the browser tests that run
// them against the local platform service from another origin.
import { createClient } from "@supabase/supabase-js";
import { createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG } from "../../../src/mirror/cloudFiles";

export const files = { createClient, createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG };
(window as unknown as { files: typeof files }).files = files;
document.getElementById("root")!.textContent = "listo";
