// Top row: logo, search field with its debounce and match counter, filter buttons and the settings button.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../public/bridge.js';
import { FILTERS } from './clipStore.js';
import { LogoMark, SettingsIcon } from './icons.jsx';
import { t } from './locale.js';
import wordmark from './assets/logo-wordmark.svg';

export const SEARCH_DEBOUNCE_MS = 200;

export function SearchBar({ store, state, visibleCount, searchRef, settingsRef }) {
  const [text, setText] = useState(state.searchQuery);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  const onChange = (event) => {
    const value = event.target.value;
    setText(value);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => store.setSearchQuery(value), SEARCH_DEBOUNCE_MS);
  };

  return (
    <header className="search-bar">
      <div className="brand">
        <LogoMark />
        <img className="wordmark" src={wordmark} alt="Larkspurnote" />
      </div>
      <div className="search-field">
        <input ref={searchRef} type="text" dir="auto" value={text} onChange={onChange} spellCheck={false}
          placeholder={t('panel.search.placeholder')} aria-label={t('panel.search.ariaLabel')} />
        {state.searchQuery !== '' && <span className="search-count">{visibleCount}</span>}
      </div>
      <div className="filters">
        {FILTERS.map(({ key, label }) => (
          <button key={key} type="button" className={state.typeFilter === key ? 'filter active' : 'filter'}
            aria-pressed={state.typeFilter === key} onClick={() => store.setTypeFilter(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      <button ref={settingsRef} type="button" className="settings-button" title={t('panel.settingsButton.title')}
        aria-label={t('panel.settingsButton.ariaLabel')} onClick={() => invoke('open_settings_window').catch(() => {})}>
        <SettingsIcon />
      </button>
    </header>
  );
}
