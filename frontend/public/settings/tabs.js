// The sidebar's tabs: a click or the arrow keys, Home and End show one panel at a time.
import { byId } from './shared.js';

export function setupTabs() {
  const tabList = byId('tabList');
  const tabs = Array.from(tabList.querySelectorAll('[role="tab"]'));
  const panels = Array.from(document.querySelectorAll('#panelArea > .panel'));

  function activate(name, { focus = false } = {}) {
    for (const tab of tabs) {
      const active = tab.dataset.panel === name;
      tab.classList.toggle('active', active);
      tab.setAttribute('aria-selected', String(active));
      tab.tabIndex = active ? 0 : -1;
      if (active && focus) tab.focus();
    }
    for (const panel of panels) panel.hidden = panel.dataset.panel !== name;
    byId('panelArea').scrollTo({ top: 0 });
  }

  tabList.addEventListener('click', (event) => {
    const tab = event.target.closest('[role="tab"]');
    if (tab) activate(tab.dataset.panel);
  });
  tabList.addEventListener('keydown', (event) => {
    const index = tabs.indexOf(event.target);
    if (index < 0) return;
    const targets = {
      ArrowDown: (index + 1) % tabs.length,
      ArrowUp: (index - 1 + tabs.length) % tabs.length,
      Home: 0,
      End: tabs.length - 1,
    };
    if (!(event.key in targets)) return;
    event.preventDefault();
    activate(tabs[targets[event.key]].dataset.panel, { focus: true });
  });
}
