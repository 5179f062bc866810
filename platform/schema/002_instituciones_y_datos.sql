-- People, institutions and every table the editor reads or writes, each row owned.
--
-- A row belongs to a profile (a qz_users row) and that profile's institution. A signed-in user may
-- read their own profiles, the people of their institutions and their institutions; every other
-- table only where the owner column is one of their own profiles and the institution column is
-- that profile's institution. The checks below are the only way these tables are reached.

create schema if not exists kelmot;
grant usage on schema kelmot to anon, authenticated;

create table public.qz_institutions (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  created_at timestamptz not null default now()
);

create table public.qz_users (
  id uuid primary key default gen_random_uuid(),
  auth_id uuid references auth.users (id) on delete set null,
  institution_id uuid references public.qz_institutions (id) on delete set null,
  name text,
  email text,
  role text not null default 'operational',
  photo text,
  avatar_color text,
  enabled boolean not null default true,
  created_at timestamptz not null default now()
);
create index qz_users_auth_id on public.qz_users (auth_id, created_at);
create index qz_users_institution_id on public.qz_users (institution_id);

-- The helpers below read qz_users with the rights of their owner, so that the policies of
-- qz_users itself can use them without recursing into their own checks.
create function kelmot.mis_perfiles() returns setof uuid
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select u.id from public.qz_users u where u.auth_id = auth.uid()
$$;

create function kelmot.mis_instituciones() returns setof uuid
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select distinct u.institution_id from public.qz_users u
  where u.auth_id = auth.uid() and u.institution_id is not null
$$;

-- True when the profile is one of the caller's and the institution is that profile's own.
create function kelmot.es_mio(perfil uuid, institucion uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select exists (
    select 1 from public.qz_users u
    where u.id = perfil and u.auth_id = auth.uid()
      and u.institution_id is not distinct from institucion
  )
$$;

revoke all on function kelmot.mis_perfiles(), kelmot.mis_instituciones(), kelmot.es_mio(uuid, uuid) from public;
grant execute on function kelmot.mis_perfiles(), kelmot.mis_instituciones(), kelmot.es_mio(uuid, uuid)
  to anon, authenticated;

alter table public.qz_institutions enable row level security;
create policy institucion_propia on public.qz_institutions for select to authenticated
  using (id in (select kelmot.mis_instituciones()));

alter table public.qz_users enable row level security;
create policy perfil_propio_o_colega on public.qz_users for select to authenticated
  using (auth_id = auth.uid() or institution_id in (select kelmot.mis_instituciones()));

grant select on public.qz_institutions, public.qz_users to authenticated;

-- The chat about the inbox: questions and answers of one profile.
create table public.notes_chat_messages (
  id uuid primary key default gen_random_uuid(),
  teacher_id uuid not null references public.qz_users (id) on delete cascade,
  institution_id uuid references public.qz_institutions (id) on delete cascade,
  role text not null,
  content text not null check (char_length(content) <= 40000),
  created_at timestamptz not null default now()
);
create index notes_chat_messages_owner on public.notes_chat_messages (teacher_id, institution_id, created_at);

-- Notes sent to the board.
create table public.assistant_notes (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid not null references public.qz_institutions (id) on delete cascade,
  teacher_id uuid not null references public.qz_users (id) on delete cascade,
  title text not null,
  note text not null,
  content_json jsonb not null,
  editor_mode text not null default 'richtext',
  plain_font text not null default 'default',
  audio_url text,
  duration_ms integer not null default 0,
  is_task boolean not null default false,
  is_event boolean not null default false,
  is_important boolean not null default false,
  event_date timestamptz,
  folder_id uuid,
  sort_order integer not null default 0,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index assistant_notes_owner on public.assistant_notes (teacher_id, institution_id);

-- The cloud files' folders and files (their bytes live with the files service).
create table public.qz_folders (
  id uuid primary key default gen_random_uuid(),
  name text not null check (name <> ''),
  parent_id uuid references public.qz_folders (id) on delete cascade,
  user_id uuid not null references public.qz_users (id) on delete cascade,
  institution_id uuid not null references public.qz_institutions (id) on delete cascade,
  scope text not null default 'personal',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique nulls not distinct (user_id, institution_id, scope, parent_id, name)
);

create table public.qz_files (
  id uuid primary key default gen_random_uuid(),
  name text not null check (name <> ''),
  folder_id uuid references public.qz_folders (id) on delete cascade,
  created_by uuid not null references public.qz_users (id) on delete cascade,
  institution_id uuid not null references public.qz_institutions (id) on delete cascade,
  category text not null default 'personal',
  sha256 text not null check (sha256 ~ '^[0-9a-f]{64}$'),
  size_bytes bigint not null default 0 check (size_bytes >= 0),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique nulls not distinct (created_by, institution_id, category, folder_id, name)
);
create index qz_files_folder_id on public.qz_files (folder_id);

alter table public.notes_chat_messages enable row level security;
create policy chat_propio on public.notes_chat_messages for all to authenticated
  using (kelmot.es_mio(teacher_id, institution_id))
  with check (kelmot.es_mio(teacher_id, institution_id));

alter table public.assistant_notes enable row level security;
create policy tablero_propio on public.assistant_notes for all to authenticated
  using (kelmot.es_mio(teacher_id, institution_id))
  with check (kelmot.es_mio(teacher_id, institution_id));

alter table public.qz_folders enable row level security;
create policy carpetas_propias on public.qz_folders for all to authenticated
  using (kelmot.es_mio(user_id, institution_id))
  with check (kelmot.es_mio(user_id, institution_id));

alter table public.qz_files enable row level security;
create policy archivos_propios on public.qz_files for all to authenticated
  using (kelmot.es_mio(created_by, institution_id))
  with check (kelmot.es_mio(created_by, institution_id));

grant select, insert on public.notes_chat_messages, public.assistant_notes to authenticated;
grant select, insert, update, delete on public.qz_folders, public.qz_files to authenticated;
