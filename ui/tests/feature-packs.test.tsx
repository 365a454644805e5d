import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FeaturePackCatalogueView, ShellModule } from '../src/bridge/contract';
import { I18nContext, type I18n } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import { ChooseTools } from '../src/shell/ChooseTools';
import { useFeaturePacks } from '../src/shell/feature-packs';
import { PackSection, PackState } from '../src/shell/FeaturePacks';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click } from './page-input';
import { mount } from './mount';

const revision = 'ab'.repeat(32);

function packModule(id: string, name: string, change: Partial<ShellModule> = {}): ShellModule {
  return {
    id, name, summary: name, version: '0.1.0', category: 'utility', accent: 'blue', icon: 'camera', integrationStatus: 'ready',
    delivery: 'feature_pack', runtimeKind: 'native_in_process', loadPolicy: 'on_demand', resourceClass: 'light', capabilities: [],
    selected: true, workspaceAvailable: true, engineIntegrated: false, engineLoaded: false, outputActive: false, runtimeRevision: 0,
    packState: 'not_downloaded', installedPackVersion: null, availablePackVersion: null, packDownloadBytes: null, quickActions: [],
    blocker: null, releaseStatus: 'released', developmentPlayable: false, ...change,
  };
}

const modules = [
  packModule('com.zelvo.cam', 'ZelvoCam'),
  packModule('com.zelvo.voice', 'Zelvo Voice', { packState: 'installed', installedPackVersion: '2.0.0' }),
  packModule('com.zelvo.stream', 'Zelvo Stream', { packState: 'installed', installedPackVersion: '1.0.0' }),
];

const catalogue: FeaturePackCatalogueView = {
  revision, generatedAt: '2026-12-18T10:00:00Z', expiresAt: '2027-01-10T10:00:00Z',
  packs: [
    { moduleId: 'com.zelvo.cam', version: '1.2.0', downloadBytes: 3 * 1024 * 1024, installedVersion: null, updateAvailable: false },
    { moduleId: 'com.zelvo.voice', version: '2.0.0', downloadBytes: 2048, installedVersion: '2.0.0', updateAvailable: false },
    // The hub offers an older edition than the one installed: still another edition.
    { moduleId: 'com.zelvo.stream', version: '0.9.0', downloadBytes: 4096, installedVersion: '1.0.0', updateAvailable: true },
  ],
};

function Harness({ installed, choosing }: { installed: () => void; choosing: boolean }) {
  const packs = useFeaturePacks(installed);
  return choosing ? <ChooseTools modules={modules} tools={null} onChange={() => {}} packs={packs} /> : <PackSection modules={modules} packs={packs} />;
}

function show(i18n: I18n = { locale: 'pt-PT', texts: portuguese }, choosing = false) {
  const installed = vi.fn();
  mount(<I18nContext.Provider value={i18n}><Harness installed={installed} choosing={choosing} /></I18nContext.Provider>);
  return installed;
}

const q = <E extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<E>(selector);

beforeEach(() => {
  backend.reset();
  document.body.innerHTML = '';
});

describe('the feature packs', () => {
  it('ask the hub only when the person asks, then show each pack and what can be done with it', async () => {
    handle('refresh_feature_pack_catalogue', () => catalogue);
    show();
    await settle();
    expect(backend.calls).toEqual([]);
    expect(q('[data-pack]')).toBeNull();

    await click(document, '[data-packs="refresh"]');
    expect(callsOf('refresh_feature_pack_catalogue')).toHaveLength(1);
    const pack = (id: string) => ({
      facts: q(`[data-pack="${id}"] .pack-facts`)?.textContent,
      offered: q(`[data-pack="${id}"] .pack-offered`)?.textContent,
      button: q(`[data-pack-download="${id}"]`)?.textContent ?? null,
    });
    expect(pack('com.zelvo.cam')).toEqual({ facts: 'Não instalado', offered: 'Versão 1.2.0 · 3,0 MB', button: 'Transferir (3,0 MB)' });
    expect(pack('com.zelvo.voice')).toEqual({ facts: 'Instalada a versão 2.0.0', offered: 'Versão 2.0.0 · 2,0 KB', button: null });
    expect(pack('com.zelvo.stream')).toEqual({
      facts: 'Instalada a versão 1.0.0 · o servidor oferece a versão 0.9.0', offered: 'Versão 0.9.0 · 4,0 KB', button: 'Atualizar (4,0 KB)',
    });
    expect(q('[data-packs="edition"]')?.textContent).toMatch(/^Lista de 18\/12\/2026.*válida até 10\/01\/2027/);
  });

  it('download with the revision shown, follow the transfer through its phases and show the result', async () => {
    handle('refresh_feature_pack_catalogue', () => catalogue);
    let finish: (value: { ok: boolean; message: string; moduleId: string; version: string | null }) => void = () => {};
    handle('download_feature_pack', () => new Promise((resolve) => (finish = resolve)));
    const installed = show();
    await click(document, '[data-packs="refresh"]');
    await click(document, '[data-pack-download="com.zelvo.cam"]');
    expect(callsOf('download_feature_pack')).toEqual([{ moduleId: 'com.zelvo.cam', expectedCatalogueRevision: revision }]);
    // One transfer at a time: the other packs wait, and so does the catalogue.
    expect(q<HTMLButtonElement>('[data-pack-download="com.zelvo.stream"]')!.disabled).toBe(true);
    expect(q<HTMLButtonElement>('[data-packs="refresh"]')!.disabled).toBe(true);

    const seen: [string | undefined, string | null | undefined][] = [];
    const total = catalogue.packs[0]!.downloadBytes;
    for (const [phase, bytes] of [['preparing', 0], ['downloading', total / 4], ['verifying', total], ['ready', total]] as const) {
      backend.emit('zelvo://feature-pack-progress', { moduleId: 'com.zelvo.cam', phase, downloadedBytes: bytes, totalBytes: total });
      await settle();
      seen.push([q('[data-pack="com.zelvo.cam"] [data-pack-progress]')?.dataset.packProgress, q('[data-pack="com.zelvo.cam"] .progress')?.textContent]);
    }
    expect(seen).toEqual([
      ['preparing', 'A preparar a transferência…0% · 0 B de 3,0 MB'],
      ['downloading', 'A transferir o pacote…25% · 768 KB de 3,0 MB'],
      ['verifying', 'A verificar o pacote…100% · 3,0 MB de 3,0 MB'],
      ['ready', 'O pacote está pronto.100% · 3,0 MB de 3,0 MB'],
    ]);
    expect(installed).not.toHaveBeenCalled();

    finish({ ok: true, message: 'ZelvoCam já está disponível no Zelvo.', moduleId: 'com.zelvo.cam', version: '1.2.0' });
    await settle();
    expect(q('[data-pack-progress]')).toBeNull();
    expect(q('[data-pack-done="com.zelvo.cam"]')?.textContent).toBe('ZelvoCam já está disponível no Zelvo.');
    expect(q('[data-pack="com.zelvo.cam"] .pack-facts')?.textContent).toBe('Instalada a versão 1.2.0');
    expect(q('[data-pack-download="com.zelvo.cam"]')).toBeNull();
    expect(installed).toHaveBeenCalledTimes(1);
  });

  it("show the backend's text as it came, beside what failed", async () => {
    const notConfigured = 'o servidor de packs Zelvo ainda não tem uma chave pública de produção configurada';
    let refuse = true;
    handle('refresh_feature_pack_catalogue', () => {
      if (refuse) throw notConfigured;
      return catalogue;
    });
    handle('download_feature_pack', () => {
      throw 'a pack transfer is already in progress: com.zelvo.voice';
    });
    const installed = show({ locale: 'en-US', texts: english });
    await click(document, '[data-packs="refresh"]');
    expect(q('[data-packs] > .error-text')?.textContent).toBe(notConfigured);
    expect(q('[data-pack]')).toBeNull();

    refuse = false;
    await click(document, '[data-packs="refresh"]');
    expect(q('[data-packs] > .error-text')).toBeNull();
    await click(document, '[data-pack-download="com.zelvo.cam"]');
    expect(q('[data-pack="com.zelvo.cam"] .error-text')?.textContent).toBe('a pack transfer is already in progress: com.zelvo.voice');
    expect(q('[data-pack="com.zelvo.cam"] .pack-facts')?.textContent).toBe('Not installed');
    expect(installed).not.toHaveBeenCalled();
  });

  it('are offered in "choose tools" too, beside each tool\'s pack', async () => {
    handle('refresh_feature_pack_catalogue', () => catalogue);
    show(undefined, true);
    await settle();
    expect(backend.calls).toEqual([]);
    expect(q('label:has([data-tool="com.zelvo.voice"])')?.textContent).toBe('Zelvo Voice Pacote 2.0.0 instalado');
    await click(document, '[data-packs="refresh"]');
    expect(q('[data-pack-download="com.zelvo.cam"]')?.textContent).toBe('Transferir (3,0 MB)');
  });

  it("name a module's pack in plain words, and nothing for modules without one", () => {
    const word = (change: Partial<ShellModule>) => {
      document.body.innerHTML = '';
      mount(<I18nContext.Provider value={{ locale: 'pt-PT', texts: portuguese }}><PackState module={packModule('m', 'M', change)} /></I18nContext.Provider>);
      return q('.pack-state')?.textContent ?? null;
    };
    expect(word({ packState: 'bundled', engineIntegrated: true })).toBe('Motor incluído no Zelvo');
    expect(word({ packState: 'not_downloaded' })).toBe('Pacote por transferir');
    expect(word({ packState: 'installed', installedPackVersion: '1.2.0' })).toBe('Pacote 1.2.0 instalado');
    expect(word({ delivery: 'built_in', packState: 'built_in' })).toBeNull();
    expect(word({ delivery: 'standalone', packState: 'external' })).toBeNull();
  });
});
