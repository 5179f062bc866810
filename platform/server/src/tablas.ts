// What the REST and procedure routes may touch: every table, column, embed and procedure a
// request can name is looked up here, and nothing outside these lists reaches SQL.

export interface Embebida {
  /** The embedded table, joined many-to-one: local column = remote column. */
  tabla: string;
  local: string;
  remota: string;
}

export interface Tabla {
  columnas: readonly string[];
  insertables: readonly string[];
  embebidas: Readonly<Record<string, Embebida>>;
}

export const TABLAS: Readonly<Record<string, Tabla>> = {
  qz_institutions: { columnas: ['id', 'name', 'created_at'], insertables: [], embebidas: {} },
  qz_users: {
    columnas: ['id', 'auth_id', 'institution_id', 'name', 'email', 'role', 'photo', 'avatar_color', 'enabled', 'created_at'],
    insertables: [],
    embebidas: { qz_institutions: { tabla: 'qz_institutions', local: 'institution_id', remota: 'id' } },
  },
  notes_chat_messages: {
    columnas: ['id', 'teacher_id', 'institution_id', 'role', 'content', 'created_at'],
    insertables: ['teacher_id', 'institution_id', 'role', 'content'],
    embebidas: {},
  },
  assistant_notes: {
    columnas: [
      'id', 'institution_id', 'teacher_id', 'title', 'note', 'content_json', 'editor_mode', 'plain_font', 'audio_url',
      'duration_ms', 'is_task', 'is_event', 'is_important', 'event_date', 'folder_id', 'sort_order', 'created_at', 'updated_at',
    ],
    insertables: [
      'institution_id', 'teacher_id', 'title', 'note', 'content_json', 'editor_mode', 'plain_font', 'audio_url',
      'duration_ms', 'is_task', 'is_event', 'is_important', 'event_date', 'folder_id', 'sort_order',
    ],
    embebidas: {},
  },
  qz_folders: {
    columnas: ['id', 'name', 'parent_id', 'user_id', 'institution_id', 'scope', 'created_at', 'updated_at'],
    insertables: [],
    embebidas: {},
  },
  qz_files: {
    columnas: ['id', 'name', 'folder_id', 'created_by', 'institution_id', 'category', 'sha256', 'size_bytes', 'created_at', 'updated_at'],
    insertables: [],
    embebidas: {},
  },
};

export interface Procedimiento {
  args: readonly string[];
  /** Returns a set of rows (answered as a JSON list) rather than one value. */
  conjunto: boolean;
}

export const PROCEDIMIENTOS: Readonly<Record<string, Procedimiento>> = {
  kelmot_yo: { args: [], conjunto: true },
  kelmot_listar: { args: ['p_institution_id'], conjunto: true },
  kelmot_agregar: { args: ['p_texto', 'p_institution_id'], conjunto: true },
  kelmot_editar: { args: ['p_id', 'p_texto', 'p_url'], conjunto: true },
  kelmot_borrar: { args: ['p_id'], conjunto: false },
};

export function tabla(nombre: string): Tabla | null {
  return Object.hasOwn(TABLAS, nombre) ? TABLAS[nombre] : null;
}

export function procedimiento(nombre: string): Procedimiento | null {
  return Object.hasOwn(PROCEDIMIENTOS, nombre) ? PROCEDIMIENTOS[nombre] : null;
}

/** Quotes a name that already passed an allow-list. */
export function ident(name: string): string {
  if (!/^[a-z_][a-z0-9_]*$/.test(name)) throw new Error(`nombre no permitido: ${name}`);
  return `"${name}"`;
}
