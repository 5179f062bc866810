-- Times are kept to the millisecond, which is what the editor's clients read and compare: a time
-- written with microseconds could differ from the same time after a round trip through a page.
alter table public.qz_institutions alter column created_at type timestamptz(3);
alter table public.qz_users alter column created_at type timestamptz(3);
alter table public.notes_chat_messages alter column created_at type timestamptz(3);
alter table public.assistant_notes
  alter column created_at type timestamptz(3),
  alter column updated_at type timestamptz(3),
  alter column event_date type timestamptz(3);
alter table public.qz_folders
  alter column created_at type timestamptz(3),
  alter column updated_at type timestamptz(3);
alter table public.qz_files
  alter column created_at type timestamptz(3),
  alter column updated_at type timestamptz(3);
alter table public.kelmot_items
  alter column created_at type timestamptz(3),
  alter column updated_at type timestamptz(3),
  alter column event_date type timestamptz(3);
