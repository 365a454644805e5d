import { beforeEach, describe, expect, it } from 'vitest';
import type { CompanionsSnapshot, CreatureView, ExternalContextView, OverlayState } from '../src/bridge/contract';
import CompanionsPage from '../src/modules/companions/index';
import { artName, readStateEvent, withCompanion, withPrincipal } from '../src/modules/companions/model';
import { CompanionOverlay } from '../src/overlay/CompanionOverlay';
import { backend, callsOf, handle, settle } from './fake-backend';
import { I18nContext, type Locale } from '../src/i18n';
import german from '../src/i18n/locales/de-DE';
import english from '../src/i18n/locales/en-US';
import japanese from '../src/i18n/locales/ja-JP';
import portuguese from '../src/i18n/pt-PT';
import { mount } from './mount';
import { moduleOf } from './page-module';

const creature = (creatureId: string, name: string): CreatureView => ({
  profileId: '7ZZZZZZZZZZZZZZZZZZZZZZZZZ', creatureId, revision: 7, name, bodyFamily: 'echo', stage: 'baby', level: 3,
  visual: { palette: 'palette-moss-2', pattern: 'pattern/spots', earOrAntenna: 'ear-long', tailOrAccessory: 'tail/short', baseExpression: 'face-calm' },
  personality: ['calm'], helpStyleHint: 'direct', traitsAndMilestones: [], artRefs: ['body/echo'],
  observedAtUtc: '2026-01-01T00:00:00Z', source: 'file',
});

const snapshot = (patch: Partial<CompanionsSnapshot> = {}): CompanionsSnapshot => ({
  storeRevision: 2, creatures: [creature('A1', 'Pip'), creature('B2', 'Lume')], selection: { principal: null, companions: [], favourites: [] },
  consents: { desktopPresence: false, externalContext: false }, invitation: 'notAnswered', mayOfferInvitation: true,
  helpStyle: 'explanatory', bridge: { connected: false, paired: false, pairingCode: null, unavailableReason: null },
  guides: [], gameModuleId: 'com.zelvo.game', lastImport: null, storeNotice: null, artVendored: false, ...patch,
});

const overlay = (patch: Partial<OverlayState> = {}): OverlayState => ({
  supported: true, consentGranted: true, backgroundGranted: false, presence: { request: 'stopped', system: 'active' },
  effective: 'stopped', preferences: { corner: 'bottomRight', size: 'medium', motion: 'still' },
  repairs: { positionReplaced: false, monitorDropped: false, schemaVersionCorrected: false },
  creatures: [], placement: null, monitors: [], captureExclusion: { state: 'notRequested' }, menuOpen: false,
  interactive: false, shortcutLabel: 'Ctrl+Alt+B', artVendored: false, lastError: null, ...patch,
});

beforeEach(() => backend.reset());
const mountPage = () => mount(<CompanionsPage module={moduleOf('com.zelvo.companions')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
const $ = (host: HTMLElement, selector: string) => host.querySelector<HTMLElement>(selector);
const creaturesShown = (host: HTMLElement) => [...host.querySelectorAll<HTMLElement>('[data-creature]')].map((row) => row.dataset.creature);

describe('the state event', () => {
  it.each([
    { name: 'a snapshot', payload: snapshot(), kind: 'snapshot' },
    { name: 'a pairing announcement', payload: { pairingCode: 'AB12', expiresInSeconds: 60 }, kind: 'pairing' },
    // A snapshot carries its own pairingCode inside "bridge", never at the top.
    { name: 'a snapshot with a pending code', payload: snapshot({ bridge: { connected: false, paired: false, pairingCode: 'AB12', unavailableReason: null } }), kind: 'snapshot' },
    { name: 'a code without its lifetime', payload: { pairingCode: 'AB12' }, kind: null },
    { name: 'a code of the wrong type', payload: { pairingCode: 12, expiresInSeconds: 60 }, kind: null },
    { name: 'an announcement with more keys', payload: { pairingCode: 'AB12', expiresInSeconds: 60, storeRevision: 1 }, kind: null },
    { name: 'nothing', payload: null, kind: null },
    { name: 'a list', payload: ['AB12', 60], kind: null },
  ])('tells $name apart', ({ payload, kind }) => {
    expect(readStateEvent(payload)?.kind ?? null).toBe(kind);
  });
});

describe("an art reference's name", () => {
  it.each([
    ['palette-moss-2', 'palette', 'Moss 2'],
    ['pattern/spots', 'pattern', 'Spots'],
    ['ear-long', 'earOrAntenna', 'Long'],
    ['tail/short', 'tailOrAccessory', 'Short'],
    ['face-calm', 'baseExpression', 'Calm'],
    // A reference without the slot's word keeps every word, and one that is only the slot's word stays.
    ['moss', 'palette', 'Moss'],
    ['palette', 'palette', 'Palette'],
    ['stripes-wide/blue', 'pattern', 'Stripes wide blue'],
  ])('%s in the slot %s reads %j', (reference, slot, name) => {
    expect(artName(reference, slot)).toBe(name);
  });
});

describe('the selection', () => {
  it('keeps a creature as the principal or a companion, never both', () => {
    const selection = { principal: 'A1', companions: ['B2'], favourites: ['A1'] };
    expect(withPrincipal(selection, 'B2')).toEqual({ principal: 'B2', companions: [], favourites: ['A1'] });
    expect(withCompanion(selection, 'A1', true)).toEqual({ principal: null, companions: ['B2', 'A1'], favourites: ['A1'] });
    expect(withCompanion(selection, 'B2', false)).toEqual({ principal: 'A1', companions: [], favourites: ['A1'] });
  });
});

describe('the companions page', () => {
  it('only reads when it opens, then follows the events', async () => {
    handle('companions_get_state', () => snapshot());
    handle('companions_overlay_get_state', () => overlay());
    const host = mountPage();
    await settle();
    expect(backend.calls.map((call) => call.command).sort()).toEqual(['companions_get_state', 'companions_overlay_get_state']);
    expect(creaturesShown(host)).toEqual(['A1', 'B2']);
    backend.emit('zelvo://companions-state-changed', snapshot({ creatures: [creature('C3', 'Nox')] }));
    await settle();
    expect(creaturesShown(host)).toEqual(['C3']);
  });

  it("shows a creature's looks and stage in words, never the game's raw references", async () => {
    handle('companions_get_state', () => snapshot());
    handle('companions_overlay_get_state', () => overlay());
    const host = mountPage();
    await settle();
    const row = $(host, '[data-creature="A1"]')!;
    expect([...row.querySelectorAll('.companions-slots dd')].map((cell) => cell.textContent)).toEqual(['Moss 2', 'Spots', 'Long', 'Short', 'Calm']);
    expect(row.querySelector('.companions-facts')!.textContent).toBe('Eco, bebé, nível 3');
    for (const raw of ['palette-moss-2', 'pattern/spots', 'tail/short', 'baby', 'echo']) expect(row.textContent).not.toContain(raw);
  });

  // The families and stages are the game's fixed sets and have names in every language; the
  // art's words are the game's own, an open set: they stand as the game gives them, marked.
  it.each([
    { locale: 'pt-PT', texts: portuguese, family: 'tinker', stage: 'adult', facts: 'Funileiro, adulto, nível 3', marked: [] },
    { locale: 'en-US', texts: english, family: 'nimbus', stage: 'young', facts: 'Nimbus, young, level 3', marked: [] },
    { locale: 'de-DE', texts: german, family: 'echo', stage: 'mentor', facts: 'Echo, Mentor, Stufe 3', marked: [] },
    { locale: 'ja-JP', texts: japanese, family: 'lume', stage: 'baby', facts: 'ともしび、赤ちゃん、レベル3', marked: [] },
    // What a newer game may send beyond the sets: as written, marked as its own word.
    { locale: 'de-DE', texts: german, family: 'ember', stage: 'elder', facts: 'ember, elder, Stufe 3', marked: ['ember', 'elder'] },
    { locale: 'pt-PT', texts: portuguese, family: 'mimo', stage: 'elder', facts: 'Mimo, elder, nível 3', marked: ['elder'] },
  ])("names a $family $stage in $locale, marking the game's own words", async ({ locale, texts, family, stage, facts, marked }) => {
    const one = { ...creature('A1', 'Pip'), bodyFamily: family, stage };
    handle('companions_get_state', () => snapshot({ creatures: [one] }));
    handle('companions_overlay_get_state', () => overlay());
    const host = mount(
      <I18nContext.Provider value={{ locale: locale as Locale, texts }}>
        <CompanionsPage module={moduleOf('com.zelvo.companions')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>,
    );
    await settle();
    const row = $(host, '[data-creature="A1"]')!;
    const factsLine = row.querySelector<HTMLElement>('.companions-facts')!;
    expect(factsLine.textContent).toBe(facts);
    expect([...factsLine.querySelectorAll('[data-game-word]')].map((word) => word.textContent)).toEqual(marked);
    const looks = [...row.querySelectorAll('.companions-slots dd')];
    expect(looks.map((cell) => cell.querySelector('[data-game-word]')?.textContent)).toEqual(['Moss 2', 'Spots', 'Long', 'Short', 'Calm']);
    expect($(host, '[data-companions="game-words"]')?.textContent).toBe(texts['companions.gameWords']);
  });

  it('shows the pairing code while connecting, then the status', async () => {
    let finish: (value: CompanionsSnapshot) => void = () => {};
    handle('companions_get_state', () => snapshot());
    handle('companions_overlay_get_state', () => overlay());
    handle('companions_bridge_connect', () => new Promise<CompanionsSnapshot>((resolve) => (finish = resolve)));
    const host = mountPage();
    await settle();
    $(host, '[data-bridge="connect"]')!.click();
    await settle();
    backend.emit('zelvo://companions-state-changed', { pairingCode: 'AB12', expiresInSeconds: 60 });
    await settle();
    expect($(host, '[data-pairing-code]')?.dataset.pairingCode).toBe('AB12');
    expect($(host, '[data-seconds-left]')?.dataset.secondsLeft).toBe('60');
    // The announcement is not a snapshot: the creatures stay.
    expect(host.querySelectorAll('[data-creature]')).toHaveLength(2);
    finish(snapshot({ bridge: { connected: true, paired: true, pairingCode: null, unavailableReason: null } }));
    await settle();
    expect($(host, '[data-pairing-code]')).toBeNull();
    expect($(host, '[data-bridge-status]')?.dataset.bridgeStatus).toBe('paired');
  });

  it('words an invalid import with the paths of its issues', async () => {
    handle('companions_get_state', () => snapshot({
      lastImport: { cancelled: false, outcome: null, futureProtocol: null, unreadable: null,
        issues: [{ path: '/name', code: 'empty' }, { path: '', code: 'notJson' }] },
    }));
    handle('companions_overlay_get_state', () => overlay());
    const host = mountPage();
    await settle();
    expect($(host, '[data-import]')?.dataset.import).toBe('invalid');
    expect([...host.querySelectorAll('[data-issue]')].map((item) => item.textContent)).toEqual(['/name: vazio', 'ficheiro: não é JSON']);
  });

  it('says what stops when a consent is withdrawn', async () => {
    handle('companions_get_state', () => snapshot({ consents: { desktopPresence: true } }));
    handle('companions_overlay_get_state', () => overlay());
    handle('companions_set_consent', ({ flag, value }) => snapshot({ consents: { [flag]: value } }));
    const host = mountPage();
    await settle();
    $(host, '[data-consent="desktopPresence"]')!.click();
    await settle();
    expect(callsOf('companions_set_consent')).toEqual([{ flag: 'desktopPresence', value: false }]);
    expect($(host, '[data-withdrawn="desktopPresence"]')?.textContent).toContain('fechou');
    expect(($(host, '[data-overlay="show"]') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the game and the settings window', () => {
  it('shows the game\'s refusal, the unavailable text and what the desktop offers as they come', async () => {
    const connected = snapshot({ bridge: { connected: true, paired: true, pairingCode: null, unavailableReason: null } });
    handle('companions_get_state', () => connected);
    handle('companions_overlay_get_state', () => overlay());
    handle('companions_bridge_intent', () => ({ outcome: { requestId: 'r1', accepted: false, revision: 7, reason: 'A criatura está a dormir.' }, snapshot: connected }));
    handle('companions_bridge_connect', () => { throw 'Sincronização indisponível.'; });
    handle('companions_external_offer_windows', ({ guide }) => ({ consent: true, guide, token: null, windowCaption: null, candidates: [], notice: null }));
    handle('companions_external_open_destination', ({ destination }) => ({ destination, opened: false, message: 'As definições não abriram.' }));
    const host = mountPage();
    await settle();
    $(host, '[data-bridge="send"]')!.click();
    await settle();
    expect(callsOf('companions_bridge_intent')).toEqual([{ creatureId: 'A1', kind: 'showCreature' }]);
    expect($(host, '[data-intent-accepted="false"]')?.textContent).toBe('O jogo recusou o pedido: A criatura está a dormir.');
    $(host, '[data-bridge="connect"]')!.click();
    await settle();
    expect($(host, '.error-text')?.textContent).toBe('Sincronização indisponível.');
    // Without the permission nothing is offered; the settings page may still be opened.
    expect(($(host, '[data-reading="offer"]') as HTMLButtonElement).disabled).toBe(true);
    $(host, '[data-reading="open"]')!.click();
    await settle();
    expect($(host, '[data-opened="false"]')?.textContent).toBe('As definições não abriram.');
  });
});

describe('the reading of a settings window', () => {
  it('chooses, reads and ends a session, and says no window can be read only after an offer', async () => {
    const consented = snapshot({ consents: { desktopPresence: false, externalContext: true } });
    const view = (patch: Partial<ExternalContextView> = {}): ExternalContextView => ({
      consent: true, guide: 'soundOutput', token: null, windowCaption: null, candidates: [], notice: null, ...patch,
    });
    handle('companions_get_state', () => consented);
    handle('companions_overlay_get_state', () => overlay());
    handle('companions_set_consent', ({ flag, value }) => snapshot({ consents: { desktopPresence: false, externalContext: false, [flag]: value } }));
    handle('companions_external_offer_windows', () => view({ candidates: [{ candidateId: 'c1', caption: 'Som' }] }));
    handle('companions_external_choose_window', () => view({ token: 'ab'.repeat(16), windowCaption: 'Som' }));
    handle('companions_external_observe', () => ({
      outcome: { kind: 'identified', control: { control: 'soundOutputDevice', properties: [{ name: 'Name', value: { kind: 'text', text: 'Saída' } }] } },
      notice: null, fallbackGuide: null,
    }));
    handle('companions_external_end_session', () => view({ notice: 'A sessão terminou.' }));
    const host = mountPage();
    await settle();
    $(host, '[data-reading="offer"]')!.click();
    await settle();
    $(host, '[data-candidate="c1"]')!.click();
    await settle();
    expect($(host, '[data-session]')?.dataset.session).toBe('true');
    $(host, '[data-reading="observe"]')!.click();
    await settle();
    expect($(host, '[data-observed]')?.dataset.observed).toBe('identified');
    expect(callsOf('companions_external_observe')).toEqual([{ guide: 'displayScale', token: 'ab'.repeat(16) }]);
    $(host, '[data-reading="end"]')!.click();
    await settle();
    // An ended session is not an empty offer.
    expect($(host, '[data-session]')?.dataset.session).toBe('false');
    expect($(host, '[data-reading="none"]')).toBeNull();
    expect($(host, '[data-observed]')).toBeNull();
    handle('companions_external_offer_windows', () => view({ notice: 'Não encontrei nenhuma janela das Definições do Windows aberta.' }));
    $(host, '[data-reading="offer"]')!.click();
    await settle();
    expect($(host, '[data-reading="none"]')!.textContent).toContain('definições do sistema');
    // The page says it once, in its own words.
    expect(host.textContent).not.toContain('Windows');
    // Withdrawing the permission leaves nothing of the session on the page.
    $(host, '[data-consent="externalContext"]')!.click();
    await settle();
    expect($(host, '[data-session]')).toBeNull();
  });
});

describe('the overlay page', () => {
  it('draws the creatures only while shown and opens their menu', async () => {
    const creatures = [{ creatureId: 'A1', name: 'Pip', bodyFamily: 'echo', stage: 'baby', visual: creature('A1', 'Pip').visual, artRefs: [], speaks: true }];
    handle('companions_overlay_get_state', () => overlay({ effective: 'live', creatures }));
    handle('companions_overlay_open_menu', () => overlay({ effective: 'live', creatures, menuOpen: true, interactive: true }));
    handle('companions_overlay_hide', () => overlay({ effective: 'hidden', creatures }));
    const host = mount(<CompanionOverlay language="pt-PT" />);
    await settle();
    expect(host.querySelectorAll('[data-creature]')).toHaveLength(1);
    $(host, '[data-creature="A1"]')!.click();
    await settle();
    expect($(host, '.overlay-menu')?.textContent).toContain('Ctrl+Alt+B');
    $(host, '[data-overlay-menu="hide"]')!.click();
    await settle();
    expect(host.querySelectorAll('[data-creature]')).toHaveLength(0);
    expect($(host, '.overlay-menu')).toBeNull();
  });
});
