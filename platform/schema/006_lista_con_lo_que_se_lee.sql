-- The inbox listing answers the columns an inbox shows and nothing else: a list of 1,000 items is
-- a quarter lighter without the owner columns and the update time.
drop function public.kelmot_listar(uuid);

create function public.kelmot_listar(p_institution_id uuid)
returns table (
  id uuid,
  kind text,
  content text,
  url text,
  summary text,
  tags text[],
  is_task boolean,
  is_event boolean,
  is_important boolean,
  event_date timestamptz(3),
  created_at timestamptz(3),
  duration_ms integer
)
language sql stable
as $$
  select k.id, k.kind, k.content, k.url, k.summary, k.tags, k.is_task, k.is_event, k.is_important,
         k.event_date, k.created_at, k.duration_ms
  from public.kelmot_items k
  where kelmot.puede_listar(p_institution_id)
    and (p_institution_id is null or k.institution_id = p_institution_id)
  order by k.created_at desc, k.id
$$;

revoke all on function public.kelmot_listar(uuid) from public;
grant execute on function public.kelmot_listar(uuid) to anon, authenticated;
