// Clip summaries as the clip commands answer them.
let nextId = 1;

export function clip(fields = {}) {
  const id = fields.id ?? nextId++;
  return {
    id,
    content_type: 'text',
    text_content: `clip ${id}`,
    has_image: false,
    source_app: null,
    created_at: new Date().toISOString(),
    last_used_at: new Date().toISOString(),
    use_count: 1,
    is_pinned: false,
    ...fields,
  };
}
