// Stand-in content for a window whose page is not part of this build yet: its title in the interface language.
import { initI18n, applyDom } from '/i18n.js';

await initI18n();
applyDom();
