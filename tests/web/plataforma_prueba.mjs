// A throw-away platform for a journey through the real program: starts it, seeds one account and
// prints {url, anonKey, email, password, name, authId, userId, institutionId} as one JSON line.
// Then answers one JSON line per line read: "requests" (the service's request log), or
// {"admin": name, "args": [...]} (that admin call of the test helper, e.g. insertRows, readRows).
// Ends with its input.
import { createInterface } from "node:readline";
import { startPlatform } from "../../platform/testing/instance.mjs";

const platform = await startPlatform();
const name = "Ana Prueba";
const user = await platform.admin.seedUser({ name, institutionName: "Escuela Norte" });
console.log(JSON.stringify({
  url: platform.url,
  anonKey: platform.anonKey,
  email: user.email,
  password: user.password,
  authId: user.authId,
  userId: user.userId,
  institutionId: user.institutionId,
  name,
}));
const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "requests") {
    console.log(JSON.stringify(await platform.admin.requests()));
  } else if (line.trim().startsWith("{")) {
    const { admin, args } = JSON.parse(line);
    try {
      if (typeof platform.admin[admin] !== "function") throw new Error(`no admin call ${admin}`);
      console.log(JSON.stringify({ ok: await platform.admin[admin](...(args ?? [])) }));
    } catch (e) {
      console.log(JSON.stringify({ error: String(e) }));
    }
  }
}
await platform.stop();
