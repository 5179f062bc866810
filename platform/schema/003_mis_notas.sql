-- The inbox "Mis notas": short notes and saved links of one profile, the five procedures the
-- editor calls, and a notice on the channel kelmot_cambio after every change, which the service
-- turns into the broadcast "cambio" on the owner's private realtime channel.
--
-- The procedures run with the caller's rights, so the row policies decide what they see.
-- Error codes callers rely on: 42501 without a session or for an institution that is not the
-- caller's, 22001 for a text over 20,000 characters, P0002 for an item that does not exist
-- (or is not the caller's), 22023 for a link address that is not an http(s) address.

create table public.kelmot_items (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references public.qz_users (id) on delete cascade,
  institution_id uuid references public.qz_institutions (id) on delete cascade,
  kind text not null check (kind in ('note', 'link')),
  content text check (char_length(content) <= 20000),
  url text check (char_length(url) <= 2000),
  summary text,
  tags text[] not null default '{}',
  is_task boolean not null default false,
  is_event boolean not null default false,
  is_important boolean not null default false,
  event_date timestamptz,
  duration_ms integer,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index kelmot_items_owner on public.kelmot_items (user_id, institution_id, created_at desc);

alter table public.kelmot_items enable row level security;
create policy items_propios on public.kelmot_items for all to authenticated
  using (kelmot.es_mio(user_id, institution_id))
  with check (kelmot.es_mio(user_id, institution_id));
grant select, insert, update, delete on public.kelmot_items to authenticated;

create function kelmot.exigir_sesion() returns void
language plpgsql stable
as $$
begin
  if auth.uid() is null then
    raise exception 'Hace falta una sesión válida.' using errcode = '42501';
  end if;
end
$$;

create function kelmot.sin_bordes(texto text) returns text
language sql immutable
as $$
  select regexp_replace(coalesce(texto, ''), '^\s+|\s+$', '', 'g')
$$;

create function kelmot.es_enlace(texto text) returns boolean
language sql immutable
as $$
  select texto ~* '^https?://[^\s/?#]+[^\s]*$' and char_length(texto) <= 2000
$$;

grant execute on function kelmot.exigir_sesion(), kelmot.sin_bordes(text), kelmot.es_enlace(text)
  to anon, authenticated;

create function public.kelmot_yo() returns table (user_id uuid, institution_id uuid)
language plpgsql stable set search_path = public, pg_temp
as $$
begin
  perform kelmot.exigir_sesion();
  return query
    select u.id, u.institution_id from qz_users u
    where u.auth_id = auth.uid()
    order by u.institution_id is null, u.created_at, u.id
    limit 1;
end
$$;

create function public.kelmot_listar(p_institution_id uuid) returns setof public.kelmot_items
language plpgsql stable set search_path = public, pg_temp
as $$
begin
  perform kelmot.exigir_sesion();
  if p_institution_id is not null
     and p_institution_id not in (select kelmot.mis_instituciones()) then
    raise exception 'Esa institución no es la tuya.' using errcode = '42501';
  end if;
  return query
    select k.* from kelmot_items k
    where k.user_id in (select kelmot.mis_perfiles())
      and (p_institution_id is null or k.institution_id = p_institution_id)
    order by k.created_at desc, k.id;
end
$$;

create function public.kelmot_agregar(p_texto text, p_institution_id uuid) returns setof public.kelmot_items
language plpgsql set search_path = public, pg_temp
as $$
declare
  texto text := kelmot.sin_bordes(p_texto);
  perfil uuid;
  institucion uuid;
begin
  perform kelmot.exigir_sesion();
  if texto = '' then
    raise exception 'No hay texto para guardar.' using errcode = '22023';
  end if;
  if char_length(texto) > 20000 then
    raise exception 'El texto pasa de 20.000 caracteres.' using errcode = '22001';
  end if;
  select u.id, u.institution_id into perfil, institucion from qz_users u
  where u.auth_id = auth.uid()
    and (p_institution_id is null or u.institution_id = p_institution_id)
  order by u.institution_id is null, u.created_at, u.id
  limit 1;
  if perfil is null then
    raise exception 'Esa institución no es la tuya.' using errcode = '42501';
  end if;
  -- A text that is a single web address is kept as a link, anything else as a note.
  if kelmot.es_enlace(texto) then
    return query insert into kelmot_items (user_id, institution_id, kind, url)
      values (perfil, institucion, 'link', texto) returning *;
  else
    return query insert into kelmot_items (user_id, institution_id, kind, content)
      values (perfil, institucion, 'note', texto) returning *;
  end if;
end
$$;

create function public.kelmot_editar(p_id text, p_texto text, p_url text) returns setof public.kelmot_items
language plpgsql set search_path = public, pg_temp
as $$
declare
  item kelmot_items;
  texto text := kelmot.sin_bordes(p_texto);
  direccion text := nullif(kelmot.sin_bordes(p_url), '');
begin
  perform kelmot.exigir_sesion();
  if p_id !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    raise exception 'Ese elemento no existe.' using errcode = 'P0002';
  end if;
  select * into item from kelmot_items k where k.id = p_id::uuid for update;
  if not found then
    raise exception 'Ese elemento no existe.' using errcode = 'P0002';
  end if;
  if item.kind = 'note' then
    if texto = '' then
      raise exception 'Una nota no puede quedar vacía.' using errcode = '22023';
    end if;
    if char_length(texto) > 20000 then
      raise exception 'El texto pasa de 20.000 caracteres.' using errcode = '22001';
    end if;
    return query update kelmot_items set content = texto, updated_at = now()
      where id = item.id returning *;
  else
    if char_length(texto) > 2000 then
      raise exception 'El título pasa de 2.000 caracteres.' using errcode = '22001';
    end if;
    if direccion is not null and not kelmot.es_enlace(direccion) then
      raise exception 'Esa dirección no es un enlace válido.' using errcode = '22023';
    end if;
    return query update kelmot_items set content = nullif(texto, ''), url = direccion, updated_at = now()
      where id = item.id returning *;
  end if;
end
$$;

create function public.kelmot_borrar(p_id text) returns boolean
language plpgsql set search_path = public, pg_temp
as $$
begin
  perform kelmot.exigir_sesion();
  if p_id !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    return false;
  end if;
  delete from kelmot_items where id = p_id::uuid;
  return found;
end
$$;

revoke all on function public.kelmot_yo(), public.kelmot_listar(uuid), public.kelmot_agregar(text, uuid),
  public.kelmot_editar(text, text, text), public.kelmot_borrar(text) from public;
grant execute on function public.kelmot_yo(), public.kelmot_listar(uuid), public.kelmot_agregar(text, uuid),
  public.kelmot_editar(text, text, text), public.kelmot_borrar(text) to anon, authenticated;

create function kelmot.avisar_cambio() returns trigger
language plpgsql
as $$
declare
  fila public.kelmot_items := case when tg_op = 'DELETE' then old else new end;
begin
  perform pg_notify('kelmot_cambio', json_build_object(
    'usuario', fila.user_id,
    'kind', fila.kind,
    'action', case tg_op when 'INSERT' then 'added' when 'UPDATE' then 'changed' else 'deleted' end,
    'id', fila.id)::text);
  return null;
end
$$;

create trigger avisar_cambio after insert or update or delete on public.kelmot_items
  for each row execute function kelmot.avisar_cambio();
