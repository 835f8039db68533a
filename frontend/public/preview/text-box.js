// The box in which a text mark is typed: opened where the picture is clicked, kept with Enter (Shift+Enter starts
// a new line), dropped with Escape.

// The box's border and padding: its first glyph sits on the click.
const INSET_X = 5;
const INSET_Y = 3;

// `onCommit({ text, at })`: a non-blank text to keep at `at`, in picture pixels.
export function createTextBox(box, area, { onCommit }) {
  let at = null;

  function close() {
    box.hidden = true;
    box.value = '';
    at = null;
  }

  function commit() {
    if (!box.hidden && at && box.value.trim()) onCommit({ text: box.value, at });
    close();
  }

  box.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      commit();
    } else if (event.key === 'Escape') {
      close();
    }
  });

  return {
    commit,
    isOpen: () => !box.hidden,
    // Opens at a mouse event over the picture, `point` being where it is in picture pixels.
    open(event, point, color) {
      const bounds = area.getBoundingClientRect();
      box.style.left = `${event.clientX - bounds.left - INSET_X}px`;
      box.style.top = `${event.clientY - bounds.top - INSET_Y}px`;
      box.style.color = color;
      box.value = '';
      box.hidden = false;
      at = point;
      box.focus();
    },
  };
}
