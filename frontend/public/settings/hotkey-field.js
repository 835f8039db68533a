// The hotkey field: shows a hotkey text ("Shift+CmdOrCtrl+V") as the platform names its keys, captures a new
// combination from the keyboard, and offers ✕ (no hotkey) and ↺ (the default) beside it.
import { errorText, invoke } from '../bridge.js';
import { t } from '../i18n.js';
import { hotkeyFieldText } from '../keys.js';

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Shift', 'Alt']);

// The hotkey text for a key press, or null while only modifiers are held. Meta and Control both give CmdOrCtrl.
export function acceleratorFor(event) {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const tokens = [];
  if (event.metaKey || event.ctrlKey) tokens.push('CmdOrCtrl');
  if (event.shiftKey) tokens.push('Shift');
  if (event.altKey) tokens.push('Alt');
  tokens.push(event.key.length === 1 ? event.key.toUpperCase() : event.key);
  return tokens.join('+');
}

function actionButton(action, symbol, titleKey) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'hotkey-action';
  button.dataset.action = action;
  button.textContent = symbol;
  button.title = t(titleKey);
  button.setAttribute('aria-label', t(titleKey));
  return button;
}

function render(entry) {
  const { field } = entry;
  field.classList.toggle('capturing', entry.capturing);
  field.classList.toggle('disabled', !entry.capturing && entry.value === '');
  if (entry.capturing) {
    field.textContent = t('settingsDialog.hotkeyRecording');
    field.removeAttribute('dir');
    field.setAttribute('aria-label', t('settingsDialog.hotkeyRecordingAria'));
    return;
  }
  const shown = entry.value === '' ? t('settingsWindow.hotkeyDisabled') : hotkeyFieldText(entry.value);
  field.textContent = shown;
  // Key caps read left to right in every language; the "Disabled" text follows the page.
  if (entry.value === '') field.removeAttribute('dir');
  else field.dir = 'ltr';
  field.setAttribute('aria-label', t('settingsDialog.hotkeyCurrentAria', { hotkey: shown }));
}

// One field per spec { name, source, key, fallback } in the element [data-hotkey=name]: `source` is the command
// whose answer's `key` holds the stored value (re-read when a capture is abandoned), `fallback` what ↺ restores.
// `onChange(entry)` hears of every new value the user gives a field; values shown by `show` are not announced.
export function createHotkeyFields(specs, { onChange }) {
  const entries = new Map();
  for (const spec of specs) {
    const field = document.createElement('div');
    field.className = 'hotkey-field';
    field.id = `hotkey-${spec.name}`;
    field.tabIndex = 0;
    field.setAttribute('role', 'button');
    const clear = actionButton('clear', '✕', 'settingsWindow.hotkeyDisable');
    const reset = actionButton('reset', '↺', 'settingsWindow.hotkeyRestoreDefault');
    document.querySelector(`[data-hotkey="${spec.name}"]`).append(field, clear, reset);
    const entry = { ...spec, field, clear, reset, value: spec.fallback, capturing: false };
    render(entry);
    entries.set(spec.name, entry);
  }

  function set(entry, value) {
    entry.value = value;
    entry.capturing = false;
    render(entry);
    onChange(entry);
  }

  function endAllCaptures() {
    for (const entry of entries.values()) {
      if (!entry.capturing) continue;
      entry.capturing = false;
      render(entry);
    }
  }

  async function restoreStored(entry) {
    let stored;
    try {
      stored = (await invoke(entry.source))?.[entry.key];
    } catch (error) {
      console.error('Failed to load settings:', errorText(error));
    }
    if (typeof stored === 'string') set(entry, stored);
    else render(entry);
  }

  function attach(entry) {
    const { field } = entry;
    field.addEventListener('click', () => {
      if (entry.capturing) return;
      entry.capturing = true;
      render(entry);
      field.focus();
    });
    field.addEventListener('keydown', (event) => {
      if (!entry.capturing) {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          field.click();
        }
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      const accelerator = acceleratorFor(event);
      if (accelerator !== null) set(entry, accelerator);
    });
    field.addEventListener('blur', () => {
      if (!entry.capturing) return;
      entry.capturing = false;
      render(entry);
      restoreStored(entry);
    });
    // On mouse-down, so the choice lands before the capturing field loses focus and re-reads its stored value.
    const act = (button, value) => {
      const apply = () => {
        endAllCaptures();
        set(entry, value);
      };
      button.addEventListener('mousedown', (event) => {
        if (event.button === 0) apply();
      });
      // Keyboard activation arrives as a click without a preceding mouse-down.
      button.addEventListener('click', (event) => {
        if (event.detail === 0) apply();
      });
    };
    act(entry.clear, '');
    act(entry.reset, entry.fallback);
  }

  return {
    value: (name) => entries.get(name).value,
    // Shows a stored value (missing counts as no hotkey) without announcing it.
    show(name, value) {
      const entry = entries.get(name);
      entry.value = String(value ?? '');
      render(entry);
    },
    // The fields start taking input once the form may be saved.
    attach() {
      for (const entry of entries.values()) attach(entry);
    },
  };
}
