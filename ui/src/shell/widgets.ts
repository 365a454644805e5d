// The home widgets: what the person chose for each (kept in the shell's settings), the
// parameters the backend reads from that choice, how often each is read again, and the
// sentence of each failure code the backend answers (it leaves their wording to us).
import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { WidgetDataReply } from '../bridge/contract';
import type { TextKey } from '../i18n';

export type WidgetKind = 'weather' | 'stocks' | 'crypto' | 'fx';
export const widgetKinds: readonly WidgetKind[] = ['weather', 'stocks', 'crypto', 'fx'];

// The lists the backend accepts, in its order.
export const stockSymbols = ['^GSPC', '^IXIC', '^GDAXI', '^FTSE', '^N225', 'AAPL', 'MSFT', 'NVDA', 'SAP.DE', 'EDP.LS'] as const;
export const cryptoCodes = ['BTC', 'ETH', 'SOL', 'ADA', 'DOT', 'LTC'] as const;
export const currencies = ['EUR', 'USD', 'GBP', 'JPY', 'CHF', 'BRL', 'CAD', 'AUD'] as const;
export const mostSymbols = 8;
export const mostTargets = 6;

// The indices' names; the shares are shown by their symbol.
export const symbolNames: Partial<Record<string, string>> = {
  '^GSPC': 'S&P 500', '^IXIC': 'Nasdaq', '^GDAXI': 'DAX', '^FTSE': 'FTSE 100', '^N225': 'Nikkei 225',
};

// Places offered for the weather; any other is given by its coordinates.
export const places = {
  lisbon: [38.7223, -9.1393],
  porto: [41.1579, -8.6291],
  coimbra: [40.2033, -8.4103],
  faro: [37.0194, -7.9304],
  funchal: [32.6669, -16.9241],
  pontaDelgada: [37.7412, -25.6756],
  madrid: [40.4168, -3.7038],
  london: [51.5072, -0.1276],
  paris: [48.8566, 2.3522],
  berlin: [52.52, 13.405],
} as const satisfies Record<string, readonly [number, number]>;
export type Place = keyof typeof places | 'coordinates';

export interface WeatherChoice {
  place: Place;
  lat: number;
  lon: number;
  unit: 'c' | 'f';
}
export interface FxChoice {
  base: string;
  targets: string[];
}
// null: the widget is not shown.
export interface WidgetChoices {
  weather: WeatherChoice | null;
  stocks: string[] | null;
  crypto: string[] | null;
  fx: FxChoice | null;
}

export const noWidgets: WidgetChoices = { weather: null, stocks: null, crypto: null, fx: null };

function chosenFrom(value: unknown, allowed: readonly string[], most: number): string[] | null {
  if (!Array.isArray(value)) return null;
  const chosen = allowed.filter((item) => value.includes(item)).slice(0, most);
  return chosen.length > 0 ? chosen : null;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The stored choices, taking only what the backend would accept.
export function readWidgetChoices(stored: unknown): WidgetChoices {
  const tree = record(stored);
  const weather = record(tree.weather);
  const fx = record(tree.fx);
  const lat = weather.lat, lon = weather.lon;
  const place = typeof weather.place === 'string' && (weather.place in places || weather.place === 'coordinates') ? (weather.place as Place) : 'coordinates';
  const base = currencies.find((code) => code === fx.base);
  return {
    weather:
      typeof lat === 'number' && typeof lon === 'number' && Math.abs(lat) <= 90 && Math.abs(lon) <= 180
        ? { place, lat, lon, unit: weather.unit === 'f' ? 'f' : 'c' }
        : null,
    stocks: chosenFrom(tree.stocks, stockSymbols, mostSymbols),
    crypto: chosenFrom(tree.crypto, cryptoCodes, mostSymbols),
    fx: base ? (() => {
      const targets = chosenFrom(fx.targets, currencies.filter((code) => code !== base), mostTargets);
      return targets ? { base, targets } : null;
    })() : null,
  };
}

// The parameter record of `kind` as the backend reads it, or null when the widget is off.
export function paramsOf(choices: WidgetChoices, kind: WidgetKind): string | null {
  switch (kind) {
    case 'weather':
      return choices.weather && JSON.stringify({ lat: choices.weather.lat, lon: choices.weather.lon, unit: choices.weather.unit });
    case 'stocks':
    case 'crypto':
      return choices[kind] && JSON.stringify({ symbols: choices[kind] });
    case 'fx':
      return choices.fx && JSON.stringify({ base: choices.fx.base, targets: choices.fx.targets });
  }
}

// How often each widget is read while home is shown: quotes move, the reference rates change
// once a day, the forecast a few times an hour at most.
export const refreshEveryMs: Record<WidgetKind, number> = {
  stocks: 5 * 60_000,
  crypto: 2 * 60_000,
  fx: 60 * 60_000,
  weather: 30 * 60_000,
};

// The longest wait a browser timer keeps; a longer one would fire at once.
const longestTimerMs = 2 ** 31 - 1;

// How long after a reading at `at` the widget is read again: its interval, and for a forecast
// not before the service's `expires` (an HTTP date) has passed.
export function nextReadIn(kind: WidgetKind, reply: WidgetDataReply | null, at: number): number {
  let wait = refreshEveryMs[kind];
  const reading = reply?.ok ? reply.reading : undefined;
  if (kind === 'weather' && reading && 'expiresAt' in reading && reading.expiresAt) {
    const expires = Date.parse(reading.expiresAt);
    if (Number.isFinite(expires)) wait = Math.max(wait, expires - at);
  }
  return Math.min(wait, longestTimerMs);
}

export interface WidgetRead {
  params: string;
  at: number;
  reply: WidgetDataReply | null;
  // The command's own failure (its worker failed), as the backend wrote it.
  failure: string | null;
}

// Reads `kind` with `params` while `shown`, again when its time comes; hidden, nothing is read,
// and shown again, a reading that is due is made at once. New parameters are read at once.
export function useWidgetData(kind: WidgetKind, params: string | null, shown: boolean): WidgetRead | null {
  const [read, setRead] = useState<WidgetRead | null>(null);
  const last = useRef<WidgetRead | null>(null);
  useEffect(() => {
    if (!shown || params === null) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (wait: number) => {
      timer = setTimeout(() => void fetch(), Math.max(0, wait));
    };
    const fetch = async () => {
      let reply: WidgetDataReply | null = null;
      let failure: string | null = null;
      try {
        reply = await invoke('get_widget_data', { kind, paramsJson: params });
      } catch (reason) {
        failure = failureText(reason);
      }
      if (stopped) return;
      const next = { params, at: Date.now(), reply, failure };
      last.current = next;
      setRead(next);
      schedule(nextReadIn(kind, reply, next.at));
    };
    const previous = last.current?.params === params ? last.current : null;
    schedule(previous ? previous.at + nextReadIn(kind, previous.reply, previous.at) - Date.now() : 0);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [kind, params, shown]);
  return params === null || read?.params !== params ? null : read;
}

// The sentence of a failure code; codes that carry the client's description after ": " are
// known by their first part, "provider-status-" by its prefix.
export function widgetErrorText(code: string, t: (key: TextKey, values?: Record<string, string | number>) => string): string {
  const status = /^provider-status-(\d+)$/.exec(code);
  if (status) return t('widgets.error.providerStatus', { status: status[1] ?? '' });
  const keys: Record<string, TextKey> = {
    'unknown-kind': 'widgets.error.unknownKind',
    'invalid-params': 'widgets.error.invalidParams',
    'empty-watchlist': 'widgets.error.emptyWatchlist',
    'unknown-symbol': 'widgets.error.unknownSymbol',
    'unknown-currency': 'widgets.error.unknownCurrency',
    'invalid-latitude': 'widgets.error.invalidLatitude',
    'invalid-longitude': 'widgets.error.invalidLongitude',
    'invalid-unit': 'widgets.error.invalidUnit',
    'no-quote': 'widgets.error.noQuote',
    'watchlist-deadline': 'widgets.error.watchlistDeadline',
    'invalid-body': 'widgets.error.invalidBody',
    'no-rates': 'widgets.error.noRates',
    'no-forecast': 'widgets.error.noForecast',
    'rate-limited': 'widgets.error.rateLimited',
    'unexpected-redirect': 'widgets.error.unexpectedRedirect',
    'response-too-large': 'widgets.error.responseTooLarge',
    'fetch-failed': 'widgets.error.fetchFailed',
    'read-failed': 'widgets.error.readFailed',
    'client-unavailable': 'widgets.error.clientUnavailable',
  };
  const key = keys[code.split(': ')[0] ?? code];
  return key ? t(key) : t('widgets.error.other', { code });
}

// The weather symbol's word: the service's codes name the sky ("partlycloudy_day",
// "lightrainshowers_night"); the strongest weather in the name decides.
export function weatherKey(symbol: string): TextKey {
  const name = symbol.split('_')[0] ?? symbol;
  const order: [string, TextKey][] = [
    ['thunder', 'widgets.sky.thunder'],
    ['snow', 'widgets.sky.snow'],
    ['sleet', 'widgets.sky.sleet'],
    ['rain', 'widgets.sky.rain'],
    ['fog', 'widgets.sky.fog'],
    ['partlycloudy', 'widgets.sky.partlyCloudy'],
    ['cloudy', 'widgets.sky.cloudy'],
    ['clearsky', 'widgets.sky.clear'],
  ];
  return order.find(([part]) => name.includes(part))?.[1] ?? 'widgets.sky.fair';
}

export const noteKey: Record<string, TextKey> = {
  'unofficial-delayed': 'widgets.note.unofficialDelayed',
  'spot-no-24h-change': 'widgets.note.spotNo24h',
  'ecb-daily-reference': 'widgets.note.ecbDaily',
};
