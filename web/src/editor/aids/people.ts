// Where the mentions find the signed-in institution and its people: the cached profile and
// the account's hosted-database client. The query is parameterised by the client.
import { getDatabaseClient, readCachedProfile } from "../../account";
import type { MentionSource } from "./mentions";

export const accountPeople: MentionSource = {
  institutionId: () => readCachedProfile()?.institutionId || null,
  query: async (institutionId) => {
    const client = await getDatabaseClient();
    const r = await client.from("qz_users").select("id, name, email, photo, avatar_color, role").eq("enabled", true).eq("institution_id", institutionId);
    return { data: r.data as unknown[] | null, error: r.error };
  },
};
