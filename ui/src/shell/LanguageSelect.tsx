// The language of the interface and of the backend's texts, switched together. Each language
// is named in itself.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { I18nContext, languageName, locales, type Locale, useT } from '../i18n';

export const ChangeLocale = createContext<(locale: Locale) => void>(() => {});

export function LanguageSelect({ id }: { id: string }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const change = useContext(ChangeLocale);
  return (
    <select
      id={id}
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
