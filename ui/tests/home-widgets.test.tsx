import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WidgetDataReply } from '../src/bridge/contract';
import { format, I18nContext } from '../src/i18n';
import portuguese from '../src/i18n/pt-PT';
import { HomeWidgets } from '../src/shell/Widgets';
import {
  nextReadIn, noWidgets, paramsOf, readWidgetChoices, refreshEveryMs, widgetErrorText, type WidgetChoices, type WidgetKind,
} from '../src/shell/widgets';
import { backend, callsOf, handle } from './fake-backend';
import { mount } from './mount';

const minute = 60_000;
const hour = 60 * minute;
const start = Date.parse('2026-12-19T12:00:00Z');

function weatherReply(expiresAt: string | null): WidgetDataReply {
  return {
    ok: true, kind: 'weather', source: 'MET Norway', cached: false,
    reading: { tempC: 14.5, symbol: 'partlycloudy_day', fetchedAt: '2026-12-19T12:00:00Z', expiresAt, validAt: '2026-12-19T12:00:00Z', updatedAt: null },
  };
}

const httpDate = (ms: number) => new Date(ms).toUTCString();
const lisbon: WidgetChoices = { ...noWidgets, weather: { place: 'lisbon', lat: 38.7223, lon: -9.1393, unit: 'c' } };

describe('when a widget is read again', () => {
  it.each([
    ['a forecast expiring after its interval waits for it', 'weather', weatherReply(httpDate(start + 2 * hour)), 2 * hour],
    ['a forecast expiring sooner keeps its interval', 'weather', weatherReply(httpDate(start + minute)), refreshEveryMs.weather],
    ['an expired forecast keeps its interval', 'weather', weatherReply(httpDate(start - hour)), refreshEveryMs.weather],
    ['an unreadable expiry keeps the interval', 'weather', weatherReply('not a date'), refreshEveryMs.weather],
    ['a forecast without expiry keeps the interval', 'weather', weatherReply(null), refreshEveryMs.weather],
    ['a far expiry waits as long as a timer can', 'weather', weatherReply('Fri, 31 Dec 9999 23:59:59 GMT'), 2 ** 31 - 1],
    ['a failed forecast waits its interval', 'weather', { ok: false, kind: 'weather', error: 'rate-limited', cached: false }, refreshEveryMs.weather],
    ['quotes their own interval', 'stocks', { ok: true, kind: 'stocks', rows: [], cached: false }, refreshEveryMs.stocks],
  ] as [string, WidgetKind, WidgetDataReply, number][])('%s', (_case, kind, reply, wait) => {
    expect(nextReadIn(kind, reply, start)).toBe(wait);
  });
});

describe('the widgets on home', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(start);
    backend.reset();
  });
  afterEach(() => vi.useRealTimers());

  const flush = () => vi.advanceTimersByTimeAsync(1);
  const reads = () => callsOf('get_widget_data').length;

  it('read nothing until the person chose them', async () => {
    showWidgets(noWidgets);
    await vi.advanceTimersByTimeAsync(3 * hour);
    expect(backend.calls).toEqual([]);
    expect(document.querySelector('[data-widgets="none"]')).not.toBeNull();
  });

  it('read the forecast while home is shown, never before it expires, and catch up when home is shown again', async () => {
    handle('get_widget_data', () => weatherReply(httpDate(Date.now() + 2 * hour)));
    const view = showWidgets(lisbon);
    await flush();
    expect(callsOf('get_widget_data')).toEqual([{ kind: 'weather', paramsJson: '{"lat":38.7223,"lon":-9.1393,"unit":"c"}' }]);
    expect(document.querySelector('[data-widget-value="temperature"]')?.textContent).toBe('14,5 °C');
    expect(document.querySelector('[data-widget-value="sky"]')?.textContent).toBe('Parcialmente nublado');

    await vi.advanceTimersByTimeAsync(refreshEveryMs.weather + minute);
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(2 * hour - refreshEveryMs.weather);
    expect(reads()).toBe(2);

    // Another tab: nothing is read, however long it stays.
    view.show(lisbon, false);
    await vi.advanceTimersByTimeAsync(5 * hour);
    expect(reads()).toBe(2);
    view.show(lisbon, true);
    await flush();
    expect(reads()).toBe(3);

    // Another place is read at once.
    view.show({ ...lisbon, weather: { place: 'coordinates', lat: 41.1, lon: -8.6, unit: 'f' } }, true);
    await flush();
    expect(reads()).toBe(4);
    expect(callsOf('get_widget_data')[3]?.paramsJson).toBe('{"lat":41.1,"lon":-8.6,"unit":"f"}');
    expect(document.querySelector('[data-widget-value="temperature"]')?.textContent).toBe('58,1 °F');
  });

  it("show a failed reply's sentence and the command's own failure as it came", async () => {
    handle('get_widget_data', ({ kind }) => {
      if (kind === 'crypto') throw 'widget-worker-failed: cancelled';
      return { ok: false, kind, error: 'fetch-failed: Could not connect to server', cached: false };
    });
    showWidgets({ ...noWidgets, stocks: ['AAPL'], crypto: ['BTC'] });
    await flush();
    expect(document.querySelector('[data-widget="stocks"] [role="alert"]')?.textContent)
      .toBe('Não foi possível chegar ao serviço. Verifica a ligação à Internet.');
    expect(document.querySelector('[data-widget="crypto"] .error-text')?.textContent).toBe('widget-worker-failed: cancelled');
  });

  it('keep the choices made in the form', async () => {
    const onChange = vi.fn();
    showWidgets(noWidgets, onChange);
    (document.querySelector('[data-widgets="choose"]') as HTMLButtonElement).click();
    await flush();
    const box = (selector: string) => {
      (document.querySelector(selector) as HTMLInputElement).click();
      return flush();
    };
    await box('[data-widget-on="weather"]');
    const place = document.querySelector('[data-widget-place]') as HTMLSelectElement;
    place.value = 'porto';
    place.dispatchEvent(new Event('change', { bubbles: true }));
    await flush();
    for (const symbol of ['^GSPC', 'AAPL', 'MSFT', 'NVDA', 'SAP.DE', 'EDP.LS', '^IXIC', '^FTSE']) await box(`[data-widget-choices="stocks"] [data-widget-choice="${symbol}"]`);
    // Eight chosen: the ninth cannot be.
    expect((document.querySelector('[data-widget-choices="stocks"] [data-widget-choice="^N225"]') as HTMLInputElement).disabled).toBe(true);
    await box('[data-widget-choices="fx"] [data-widget-choice="USD"]');
    (document.querySelector('[data-widgets="save"]') as HTMLButtonElement).click();
    await flush();
    expect(onChange).toHaveBeenCalledWith({
      weather: { place: 'porto', lat: 41.1579, lon: -8.6291, unit: 'c' },
      stocks: ['^GSPC', '^IXIC', '^FTSE', 'AAPL', 'MSFT', 'NVDA', 'SAP.DE', 'EDP.LS'],
      crypto: null,
      fx: { base: 'EUR', targets: ['USD'] },
    });
  });
});

// Home's widgets in one host, shown again with new props as the shell renders home.
function showWidgets(choices: WidgetChoices, onChange = vi.fn()) {
  const host = mount(null);
  const show = (next: WidgetChoices, shown: boolean) =>
    render(<I18nContext.Provider value={{ locale: 'pt-PT', texts: portuguese }}><HomeWidgets choices={next} shown={shown} onChange={onChange} /></I18nContext.Provider>, host);
  show(choices, true);
  return { show };
}

describe('the widgets\' choices and sentences', () => {
  it('keep only stored choices the backend would take', () => {
    expect(readWidgetChoices(undefined)).toEqual(noWidgets);
    expect(readWidgetChoices({
      weather: { place: 'atlantis', lat: 95, lon: 0, unit: 'c' },
      stocks: ['aapl', 'AAPL', 'AAPL', '^GSPC'],
      crypto: [],
      fx: { base: 'EUR', targets: ['EUR', 'XYZ', 'USD'] },
    })).toEqual({ weather: null, stocks: ['^GSPC', 'AAPL'], crypto: null, fx: { base: 'EUR', targets: ['USD'] } });
    const coordinates = readWidgetChoices({ weather: { place: 'atlantis', lat: 10, lon: -20, unit: 'k' } });
    expect(coordinates.weather).toEqual({ place: 'coordinates', lat: 10, lon: -20, unit: 'c' });
    expect(paramsOf(coordinates, 'weather')).toBe('{"lat":10,"lon":-20,"unit":"c"}');
    expect(paramsOf({ ...noWidgets, fx: { base: 'USD', targets: ['EUR', 'JPY'] } }, 'fx')).toBe('{"base":"USD","targets":["EUR","JPY"]}');
    expect(paramsOf(noWidgets, 'stocks')).toBeNull();
  });

  const t = (key: keyof typeof portuguese, values?: Record<string, string | number>) => format(portuguese[key], values);
  it.each([
    ['invalid-latitude', 'A latitude tem de ir de -90 a 90.'],
    ['rate-limited', 'O serviço pediu para esperar antes de perguntar de novo.'],
    ['provider-status-503', 'O serviço recusou o pedido (estado HTTP 503).'],
    ['read-failed: Operation timed out after 8000 milliseconds', 'A resposta do serviço ficou a meio.'],
    ['client-unavailable: out of memory', 'O Zelvo não conseguiu preparar a ligação ao serviço.'],
    ['provider-status-', 'O serviço falhou (provider-status-).'],
    ['something-new', 'O serviço falhou (something-new).'],
  ])('say %s as a sentence', (code, sentence) => {
    expect(widgetErrorText(code, t)).toBe(sentence);
  });
});
