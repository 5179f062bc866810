-- Roles and accounts of the hosted platform.
--
-- The service logs in as kelmot_authenticator, a role with no rights of its own, and takes one of
-- three roles per request (SET LOCAL ROLE): anon without a session, authenticated with a verified
-- access token, kelmot_auth for the sign-in endpoints. The token's subject travels in the
-- transaction-local setting request.jwt.claim.sub, which auth.uid() reads and the row policies use.
-- Every statement here can run again on a cluster that already has these roles.

do $$
begin
  if not exists (select from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'kelmot_auth') then
    create role kelmot_auth nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'kelmot_authenticator') then
    -- The password and LOGIN are given by whoever deploys the service, never here.
    create role kelmot_authenticator nologin noinherit;
  end if;
end
$$;

grant anon, authenticated, kelmot_auth to kelmot_authenticator;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, kelmot_auth;

create table auth.users (
  id uuid primary key default gen_random_uuid(),
  email text not null unique check (email = lower(email) and email <> ''),
  -- scrypt$N$r$p$salt$hash (base64); the password itself is never stored
  password_hash text not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_sign_in_at timestamptz
);

create table auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  ended_at timestamptz
);
create index sessions_user_id on auth.sessions (user_id);

create table auth.refresh_tokens (
  -- SHA-256 of the token in hex: a copy of the database does not hold usable tokens
  token_hash text primary key check (token_hash ~ '^[0-9a-f]{64}$'),
  session_id uuid not null references auth.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  -- set when the token was exchanged for a new pair
  used_at timestamptz,
  revoked boolean not null default false
);
create index refresh_tokens_session_id on auth.refresh_tokens (session_id);

grant select, insert, update, delete on auth.users, auth.sessions, auth.refresh_tokens to kelmot_auth;

-- The verified subject of the request's access token, or null without a session.
create function auth.uid() returns uuid
language sql stable
as $$
  select nullif(current_setting('request.jwt.claim.sub', true), '')::uuid
$$;
grant execute on function auth.uid() to anon, authenticated, kelmot_auth;
