// The widgets of the home tab: the weather, stocks, crypto prices and exchange rates the person
// chose, each read from the backend while home is shown, and the form that chooses them.
import { useState } from 'preact/hooks';
import type { FxReading, QuoteRow, WeatherReading, WidgetDataReply } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import { useFormat } from '../shared/format';
import { ErrorText } from '../shared/Progress';
import {
  cryptoCodes, currencies, mostSymbols, mostTargets, noteKey, paramsOf, places, stockSymbols, symbolNames, useWidgetData,
  weatherKey, widgetErrorText, widgetKinds, type Place, type WeatherChoice, type WidgetChoices, type WidgetKind,
} from './widgets';

const titleKey: Record<WidgetKind, TextKey> = {
  weather: 'widgets.weather',
  stocks: 'widgets.stocks',
  crypto: 'widgets.crypto',
  fx: 'widgets.fx',
};

const placeKey: Record<Place, TextKey> = {
  lisbon: 'widgets.place.lisbon',
  porto: 'widgets.place.porto',
  coimbra: 'widgets.place.coimbra',
  faro: 'widgets.place.faro',
  funchal: 'widgets.place.funchal',
  pontaDelgada: 'widgets.place.pontaDelgada',
  madrid: 'widgets.place.madrid',
  london: 'widgets.place.london',
  paris: 'widgets.place.paris',
  berlin: 'widgets.place.berlin',
  coordinates: 'widgets.place.coordinates',
};

function Weather({ reading, choice }: { reading: WeatherReading; choice: WeatherChoice }) {
  const t = useT();
  const format = useFormat();
  const degrees = choice.unit === 'f' ? reading.tempC * 1.8 + 32 : reading.tempC;
  return (
    <div class="widget-weather">
      <p class="widget-place">
        {choice.place === 'coordinates'
          ? t('widgets.coordinates', { lat: format.number(choice.lat, 4), lon: format.number(choice.lon, 4) })
          : t(placeKey[choice.place])}
      </p>
      <p class="widget-big" data-widget-value="temperature">
        {t(choice.unit === 'f' ? 'widgets.fahrenheit' : 'widgets.celsius', { value: format.number(degrees, 1) })}
      </p>
      <p data-widget-value="sky">{t(weatherKey(reading.symbol))}</p>
      {reading.validAt && <p class="widget-when">{t('widgets.validAt', { time: format.date(new Date(reading.validAt)) })}</p>}
    </div>
  );
}

function Quotes({ rows, missing, crypto }: { rows: QuoteRow[]; missing: string[]; crypto: boolean }) {
  const t = useT();
  const format = useFormat();
  return (
    <>
      <ul class="widget-rows">
        {rows.map((row) => (
          <li key={row.symbol} data-widget-row={row.symbol}>
            <span>{symbolNames[row.symbol] ?? row.symbol}</span>
            <span>{crypto ? t('widgets.dollars', { value: format.number(row.price, 2) }) : format.number(row.price, 2)}</span>
            {row.changePct !== undefined && (
              <span data-change={row.changePct >= 0 ? 'up' : 'down'}>
                {t('widgets.change', { value: `${row.changePct >= 0 ? '+' : ''}${format.number(row.changePct, 2)}` })}
              </span>
            )}
          </li>
        ))}
      </ul>
      {missing.length > 0 && <p class="widget-missing">{t('widgets.missing', { symbols: missing.map((symbol) => symbolNames[symbol] ?? symbol).join(', ') })}</p>}
    </>
  );
}

function Rates({ reading }: { reading: FxReading }) {
  const t = useT();
  const format = useFormat();
  return (
    <>
      <p class="widget-place">{t('widgets.ratesOf', { base: reading.base, date: reading.date })}</p>
      <ul class="widget-rows">
        {Object.entries(reading.rates).map(([code, rate]) => (
          <li key={code} data-widget-row={code}>
            <span>{code}</span>
            <span>{format.number(rate, 4)}</span>
          </li>
        ))}
      </ul>
    </>
  );
}

function Reading({ kind, reply, choices }: { kind: WidgetKind; reply: WidgetDataReply; choices: WidgetChoices }) {
  if (kind === 'weather' && reply.reading && 'tempC' in reply.reading && choices.weather)
    return <Weather reading={reply.reading} choice={choices.weather} />;
  if (kind === 'fx' && reply.reading && 'rates' in reply.reading) return <Rates reading={reply.reading} />;
  return <Quotes rows={reply.rows ?? []} missing={reply.missing ?? []} crypto={kind === 'crypto'} />;
}

function Widget({ kind, choices, shown }: { kind: WidgetKind; choices: WidgetChoices; shown: boolean }) {
  const t = useT();
  const format = useFormat();
  const params = paramsOf(choices, kind);
  const read = useWidgetData(kind, params, shown);
  if (params === null) return null;
  const reply = read?.reply;
  const note = reply?.note ? noteKey[reply.note] : undefined;
  return (
    <li class="widget" data-widget={kind} data-state={!read ? 'loading' : reply?.ok ? 'ok' : 'failed'}>
      <h3>{t(titleKey[kind])}</h3>
      {!read && <p class="widget-when">{t('state.loading')}</p>}
      {reply?.ok && <Reading kind={kind} reply={reply} choices={choices} />}
      {reply && !reply.ok && <p class="widget-error" role="alert" data-widget-error={reply.error}>{widgetErrorText(reply.error ?? '', t)}</p>}
      <ErrorText text={read?.failure} />
      {read && reply?.ok && (
        <p class="widget-source">
          {t('widgets.source', { source: reply.source ?? '', time: format.time(read.at) })}
          {note && ` · ${t(note)}`}
        </p>
      )}
    </li>
  );
}

function Choices<T extends string>({ name, options, chosen, most, label, onChange }: {
  name: string; options: readonly T[]; chosen: string[]; most: number; label: (option: T) => string; onChange: (chosen: string[]) => void;
}) {
  return (
    <div class="widget-choices" data-widget-choices={name}>
      {options.map((option) => {
        const on = chosen.includes(option);
        return (
          <label key={option}>
            <input
              type="checkbox"
              data-widget-choice={option}
              checked={on}
              disabled={!on && chosen.length >= most}
              onChange={(event) => {
                const next = (event.target as HTMLInputElement).checked ? [...chosen, option] : chosen.filter((item) => item !== option);
                onChange(options.filter((item) => next.includes(item)));
              }}
            />
            {label(option)}
          </label>
        );
      })}
    </div>
  );
}

function numberOf(value: string): number {
  return value.trim() === '' ? NaN : Number(value.replace(',', '.'));
}

// The form: each widget on or off and its choices; saved as a whole.
function WidgetForm({ choices, onSave, onCancel }: { choices: WidgetChoices; onSave: (choices: WidgetChoices) => void; onCancel: () => void }) {
  const t = useT();
  const [weather, setWeather] = useState<WeatherChoice>(choices.weather ?? { place: 'lisbon', lat: places.lisbon[0], lon: places.lisbon[1], unit: 'c' });
  const [weatherOn, setWeatherOn] = useState(choices.weather !== null);
  const [coordinates, setCoordinates] = useState({ lat: String(weather.lat), lon: String(weather.lon) });
  const [stocks, setStocks] = useState(choices.stocks ?? []);
  const [crypto, setCrypto] = useState(choices.crypto ?? []);
  const [fxBase, setFxBase] = useState(choices.fx?.base ?? 'EUR');
  const [fxTargets, setFxTargets] = useState(choices.fx?.targets ?? []);
  const lat = numberOf(coordinates.lat), lon = numberOf(coordinates.lon);
  const badCoordinates = weatherOn && weather.place === 'coordinates' && !(Math.abs(lat) <= 90 && Math.abs(lon) <= 180);
  const targets = fxTargets.filter((code) => code !== fxBase);
  const save = () =>
    onSave({
      weather: weatherOn ? (weather.place === 'coordinates' ? { ...weather, lat, lon } : weather) : null,
      stocks: stocks.length > 0 ? stocks : null,
      crypto: crypto.length > 0 ? crypto : null,
      fx: targets.length > 0 ? { base: fxBase, targets } : null,
    });
  const choosePlace = (place: Place) => setWeather((current) => (place === 'coordinates' ? { ...current, place } : { ...current, place, lat: places[place][0], lon: places[place][1] }));
  return (
    <form class="widget-form" data-widget-form onSubmit={(event) => { event.preventDefault(); if (!badCoordinates) save(); }}>
      <fieldset>
        <legend>{t('widgets.weather')}</legend>
        <label>
          <input type="checkbox" data-widget-on="weather" checked={weatherOn} onChange={(event) => setWeatherOn((event.target as HTMLInputElement).checked)} />
          {t('widgets.showWeather')}
        </label>
        <label>
          {t('widgets.place')}{' '}
          <select data-widget-place value={weather.place} disabled={!weatherOn} onChange={(event) => choosePlace((event.target as HTMLSelectElement).value as Place)}>
            {(Object.keys(placeKey) as Place[]).map((place) => <option key={place} value={place}>{t(placeKey[place])}</option>)}
          </select>
        </label>
        {weather.place === 'coordinates' && (
          <>
            <label>
              {t('widgets.latitude')}{' '}
              <input data-widget-lat inputMode="decimal" value={coordinates.lat} disabled={!weatherOn} onInput={(event) => setCoordinates({ ...coordinates, lat: event.currentTarget.value })} />
            </label>
            <label>
              {t('widgets.longitude')}{' '}
              <input data-widget-lon inputMode="decimal" value={coordinates.lon} disabled={!weatherOn} onInput={(event) => setCoordinates({ ...coordinates, lon: event.currentTarget.value })} />
            </label>
          </>
        )}
        <label>
          {t('widgets.unit')}{' '}
          <select data-widget-unit value={weather.unit} disabled={!weatherOn} onChange={(event) => setWeather({ ...weather, unit: (event.target as HTMLSelectElement).value as 'c' | 'f' })}>
            <option value="c">{t('widgets.unit.c')}</option>
            <option value="f">{t('widgets.unit.f')}</option>
          </select>
        </label>
        {badCoordinates && <p class="error-text" role="alert">{t('widgets.badCoordinates')}</p>}
      </fieldset>
      <fieldset>
        <legend>{t('widgets.stocks')}</legend>
        <p class="home-hint">{t('widgets.chooseUpTo', { count: mostSymbols })}</p>
        <Choices name="stocks" options={stockSymbols} chosen={stocks} most={mostSymbols} label={(symbol) => symbolNames[symbol] ?? symbol} onChange={setStocks} />
      </fieldset>
      <fieldset>
        <legend>{t('widgets.crypto')}</legend>
        <Choices name="crypto" options={cryptoCodes} chosen={crypto} most={mostSymbols} label={(code) => code} onChange={setCrypto} />
      </fieldset>
      <fieldset>
        <legend>{t('widgets.fx')}</legend>
        <label>
          {t('widgets.base')}{' '}
          <select data-widget-base value={fxBase} onChange={(event) => setFxBase((event.target as HTMLSelectElement).value)}>
            {currencies.map((code) => <option key={code} value={code}>{code}</option>)}
          </select>
        </label>
        <p class="home-hint">{t('widgets.chooseUpTo', { count: mostTargets })}</p>
        <Choices name="fx" options={currencies.filter((code) => code !== fxBase)} chosen={targets} most={mostTargets} label={(code) => code} onChange={setFxTargets} />
      </fieldset>
      <div class="widget-form-actions">
        <button type="submit" data-widgets="save" disabled={badCoordinates}>{t('widgets.save')}</button>
        <button type="button" data-widgets="cancel" onClick={onCancel}>{t('widgets.cancel')}</button>
      </div>
    </form>
  );
}

export interface HomeWidgetsProps {
  choices: WidgetChoices;
  // Home is the tab shown: widgets are read only then.
  shown: boolean;
  onChange: (choices: WidgetChoices) => void;
}

export function HomeWidgets({ choices, shown, onChange }: HomeWidgetsProps) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const any = widgetKinds.some((kind) => paramsOf(choices, kind) !== null);
  return (
    <section class="widgets" data-widgets aria-labelledby="widgets-title">
      <div class="packs-header">
        <h2 id="widgets-title">{t('widgets.title')}</h2>
        {!editing && <button type="button" data-widgets="choose" onClick={() => setEditing(true)}>{t('widgets.choose')}</button>}
      </div>
      {!any && !editing && <p class="home-hint" data-widgets="none">{t('widgets.none')}</p>}
      {editing && (
        <WidgetForm
          choices={choices}
          onSave={(next) => {
            setEditing(false);
            onChange(next);
          }}
          onCancel={() => setEditing(false)}
        />
      )}
      <ul class="widget-list">
        {widgetKinds.map((kind) => <Widget key={kind} kind={kind} choices={choices} shown={shown} />)}
      </ul>
    </section>
  );
}
