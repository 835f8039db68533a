// The user guide: texts in the user's language, the key variants of the platform, the theme of the other windows,
// and a sidebar that marks the topic being read.
import { applyDom, followLanguage, initI18n, languageSetting } from '../i18n.js';
import { isMacPlatform } from '../keys.js';
import { watchTheme } from '../theme.js';

const content = document.getElementById('guideContent');
const links = Array.from(document.querySelectorAll('#sidebar a[data-section]'));

function markActive(sectionId) {
  for (const link of links) link.classList.toggle('active', link.dataset.section === sectionId);
}

watchTheme();
document.documentElement.classList.toggle('is-mac', isMacPlatform());

await initI18n({ language: await languageSetting() });
applyDom();
// The guide's window may not listen to the application's events; the settings window stores every language it
// saves, and the guide starts over in it.
followLanguage(() => window.location.reload(), { events: false });

// A section counts as the one being read once it reaches the band between 10 % and 30 % of the column's height.
// The engine reports a section as intersecting only past a threshold, and a section taller than the band never
// has 15 % of itself inside it: the threshold 0 lets such a section count as soon as it enters the band.
const observer = new IntersectionObserver(
  (entries) => {
    for (const entry of entries) {
      if (entry.isIntersecting) markActive(entry.target.id);
    }
  },
  { root: content, threshold: [0, 0.15], rootMargin: '-10% 0px -70% 0px' }
);
for (const link of links) {
  const section = document.getElementById(link.dataset.section);
  if (section) observer.observe(section);
}
markActive(links[0]?.dataset.section);

document.getElementById('sidebar').addEventListener('click', (event) => {
  const link = event.target.closest('a[data-section]');
  if (!link) return;
  event.preventDefault();
  document.getElementById(link.dataset.section)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
});
