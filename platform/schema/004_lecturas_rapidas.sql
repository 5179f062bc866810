-- Row checks that cost one look-up per query instead of one per row, and a listing of the inbox
-- that the planner folds into the caller's query.
--
-- kelmot.es_mio() runs once per row it checks; reading 1,000 items paid for 1,000 of them. The
-- reading side of each policy now compares with the caller's profiles fetched once per query;
-- writes keep es_mio(), which sees one row at a time anyway.

create function kelmot.mis_perfiles_e_instituciones() returns table (perfil uuid, institucion uuid)
language sql stable security definer set search_path = pg_catalog, pg_temp
as $$
  select u.id, u.institution_id from public.qz_users u where u.auth_id = auth.uid()
$$;
revoke all on function kelmot.mis_perfiles_e_instituciones() from public;
grant execute on function kelmot.mis_perfiles_e_instituciones() to anon, authenticated;

drop policy items_propios on public.kelmot_items;
create policy items_propios on public.kelmot_items for all to authenticated
  using (exists (
    select 1 from kelmot.mis_perfiles_e_instituciones() m
    where m.perfil = user_id and m.institucion is not distinct from institution_id))
  with check (kelmot.es_mio(user_id, institution_id));

drop policy chat_propio on public.notes_chat_messages;
create policy chat_propio on public.notes_chat_messages for all to authenticated
  using (exists (
    select 1 from kelmot.mis_perfiles_e_instituciones() m
    where m.perfil = teacher_id and m.institucion is not distinct from institution_id))
  with check (kelmot.es_mio(teacher_id, institution_id));

drop policy tablero_propio on public.assistant_notes;
create policy tablero_propio on public.assistant_notes for all to authenticated
  using (exists (
    select 1 from kelmot.mis_perfiles_e_instituciones() m
    where m.perfil = teacher_id and m.institucion is not distinct from institution_id))
  with check (kelmot.es_mio(teacher_id, institution_id));

drop policy carpetas_propias on public.qz_folders;
create policy carpetas_propias on public.qz_folders for all to authenticated
  using (exists (
    select 1 from kelmot.mis_perfiles_e_instituciones() m
    where m.perfil = user_id and m.institucion is not distinct from institution_id))
  with check (kelmot.es_mio(user_id, institution_id));

drop policy archivos_propios on public.qz_files;
create policy archivos_propios on public.qz_files for all to authenticated
  using (exists (
    select 1 from kelmot.mis_perfiles_e_instituciones() m
    where m.perfil = created_by and m.institucion is not distinct from institution_id))
  with check (kelmot.es_mio(created_by, institution_id));

-- Raises 42501 without a session or for an institution that is not the caller's; else true.
create function kelmot.puede_listar(p_institution_id uuid) returns boolean
language plpgsql stable
as $$
begin
  perform kelmot.exigir_sesion();
  if p_institution_id is not null
     and p_institution_id not in (select kelmot.mis_instituciones()) then
    raise exception 'Esa institución no es la tuya.' using errcode = '42501';
  end if;
  return true;
end
$$;
grant execute on function kelmot.puede_listar(uuid) to anon, authenticated;

-- A plain SQL function with no settings of its own, so the planner inlines it: the check above
-- runs once, and the row policy does the rest.
create or replace function public.kelmot_listar(p_institution_id uuid) returns setof public.kelmot_items
language sql stable
as $$
  select k.* from public.kelmot_items k
  where kelmot.puede_listar(p_institution_id)
    and (p_institution_id is null or k.institution_id = p_institution_id)
  order by k.created_at desc, k.id
$$;
