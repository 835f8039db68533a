// The interface languages, in the order of every language list on the page, each under its own name.
export const LANGUAGE_LABELS = [
  ['en-US', 'English'], ['zh-CN', '简体中文'], ['zh-TW', '繁體中文'], ['ja-JP', '日本語'], ['ko-KR', '한국어'],
  ['es-ES', 'Español'], ['pt-BR', 'Português (Brasil)'], ['fr-FR', 'Français'], ['de-DE', 'Deutsch'],
  ['it-IT', 'Italiano'], ['ru-RU', 'Русский'], ['ar-EG', 'العربية'], ['he-IL', 'עברית'], ['hi-IN', 'हिन्दी'],
  ['id-ID', 'Bahasa Indonesia'], ['ms-MY', 'Bahasa Melayu'], ['nl-NL', 'Nederlands'], ['pl-PL', 'Polski'],
  ['th-TH', 'ไทย'],
];

// Fills a list with `first` ({ value, label }) and then every language.
export function fillLanguageOptions(select, first) {
  select.replaceChildren(
    new Option(first.label, first.value),
    ...LANGUAGE_LABELS.map(([code, label]) => new Option(label, code))
  );
}
