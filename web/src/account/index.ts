// The account: the hosted platform's sign-in, the signed-in profile and its cache.
import type { ShellParts } from "../shell/ports";
import { restoreSession, signOut } from "./session";
import { SignInDialog } from "./SignInDialog";

export { readCachedProfile, writeCachedProfile, tokenSubject, type SessionProfile } from "./profile";
export { authMessage, loadProfile, queryProfile, restoreSession, signIn, signOut, type SignInResult } from "./session";
export { getDatabaseClient } from "./client";
export { SignInDialog } from "./SignInDialog";

export const accountParts: Partial<ShellParts> = { SignInDialog, restoreSession, signOut };
