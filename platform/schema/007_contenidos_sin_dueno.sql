-- The files service keeps each content once, under its SHA-256, whoever's rows name it. To free a
-- content no row names any more it must see every account's rows, which no request role may: it
-- asks this one question as kelmot_archivos, a role that can do nothing else.
do $$
begin
  if not exists (select from pg_roles where rolname = 'kelmot_archivos') then
    create role kelmot_archivos nologin noinherit;
  end if;
end
$$;

grant kelmot_archivos to kelmot_authenticator;
grant usage on schema kelmot to kelmot_archivos;

create function kelmot.contenido_en_uso(p_sha256 text)
returns boolean
language sql stable security definer
set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.qz_files where sha256 = p_sha256)
$$;

revoke all on function kelmot.contenido_en_uso(text) from public;
grant execute on function kelmot.contenido_en_uso(text) to kelmot_archivos;

create index qz_files_sha256 on public.qz_files (sha256);
