// The language of the interface and of the backend's texts, switched together. Each language
// is named in itself.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { I18nContext, languageName, locales, type Locale, useT } from '../i18n';

export const ChangeLocale = createContext<(locale: Locale) => void>(() => {});

// `tabIndex` -1 leaves the picker out of the Tab key's walk through the page (the title bar's).
export function LanguageSelect({ id, tabIndex }: { id: string; tabIndex?: number }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const change = useContext(ChangeLocale);
  return (
    <select
      id={id}
      tabIndex={tabIndex}
      aria-label={t('settings.language')}
      value={locale}
      onChange={(event) => change((event.target as HTMLSelectElement).value as Locale)}
    >
      {locales.map((tag) => (
        <option key={tag} value={tag} lang={tag}>
          {languageName(tag)}
        </option>
      ))}
    </select>
  );
}
