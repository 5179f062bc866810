// A throw-away platform for a journey through the real program: starts it, seeds one account and
// prints {url, anonKey, email, password, name} as one JSON line. Then answers one JSON line per
// line read: "requests" (the service's request log). Ends with its input.
import { createInterface } from "node:readline";
import { startPlatform } from "../../platform/testing/instance.mjs";

const platform = await startPlatform();
const user = await platform.admin.seedUser({ name: "Ana Prueba", institutionName: "Escuela Norte" });
console.log(JSON.stringify({ url: platform.url, anonKey: platform.anonKey, email: user.email, password: user.password, authId: user.authId, name: "Ana Prueba" }));
const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "requests") console.log(JSON.stringify(await platform.admin.requests()));
}
await platform.stop();
