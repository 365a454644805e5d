import { beforeEach, describe, expect, it } from 'vitest';
import { Archive } from '../src/modules/backup/Archive';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle, settle } from './fake-backend';
import { enter } from './page-input';
import { mount, mountIn } from './mount';

beforeEach(() => backend.reset());

function Shown() {
  return <Archive actions={useActions()} planId="plano-1" versionId="v000002" versionName="2" capabilities={null} />;
}


describe('the portable archive export', () => {
  it('sends a passphrase typed twice alike and long enough once, with the folder chosen, and keeps it nowhere after', async () => {
    handle('zelvo_backup_pick_archive_folder', () => ({ tokens: ['pasta-1'], labels: ['Arquivos'], revision: 4 }));
    handle('zelvo_backup_export_archive', ({ request }) => ({
      archiveLabel: `${request.versionId}.zelvoarq`, versionId: request.versionId, entryCount: 2, contentBytes: 36, archiveBytes: 400,
      encrypted: true, credentialWarning: '', portability: 'Abre noutro computador.',
    }));
    const host = mount(<Shown />);
    const field = (name: string) => host.querySelector(`[data-backup="${name}"]`) as HTMLInputElement;
    const problem = () => host.querySelector('[data-backup="passphrase-problem"]')?.textContent ?? null;
    const exportButton = () => field('export-archive') as unknown as HTMLButtonElement;

    field('archive-folder').click();
    await settle();
    expect(host.querySelector('[data-backup="archive-folder-label"]')?.textContent).toBe('Pasta do arquivo: Arquivos');

    for (const [first, second, shown] of [
      ['curta', 'curta', 'A palavra-passe precisa de pelo menos 12 caracteres.'],
      ['uma frase longa', 'uma frase longA', 'As duas palavras-passe não são iguais.'],
      ['ção-ção-ção', 'ção-ção-ção', 'A palavra-passe precisa de pelo menos 12 caracteres.'],
    ] as const) {
      await enter(field('passphrase'), first);
      await enter(field('passphrase-again'), second);
      expect(problem()).toBe(shown);
      expect(exportButton().disabled).toBe(true);
    }
    await enter(field('passphrase'), 'uma frase longa');
    await enter(field('passphrase-again'), 'uma frase longa');
    expect(problem()).toBeNull();
    exportButton().click();
    await settle();

    expect(callsOf('zelvo_backup_export_archive')).toEqual([
      { request: { planId: 'plano-1', versionId: 'v000002', destinationToken: 'pasta-1', passphrase: 'uma frase longa' } },
    ]);
    expect(field('passphrase').value).toBe('');
    expect(field('passphrase-again').value).toBe('');
    expect(host.textContent).not.toContain('uma frase longa');
    expect(host.querySelector('[data-backup-exported]')?.getAttribute('data-backup-exported')).toBe('v000002.zelvoarq');
  });
});

describe('the sentence of an exported archive', () => {
  // The word for the files agrees with how many the archive holds.
  it.each([
    ['pt-PT', 1, ': 1 ficheiro, '], ['pt-PT', 2, ': 2 ficheiros, '], ['en-US', 1, ': 1 file, '], ['en-US', 2, ': 2 files, '],
  ] as const)('in %s counts %d files as %j', async (locale, entryCount, words) => {
    handle('zelvo_backup_pick_archive_folder', () => ({ tokens: ['pasta-1'], labels: ['Arquivos'], revision: 4 }));
    handle('zelvo_backup_export_archive', ({ request }) => ({
      archiveLabel: 'v.zelvoarq', versionId: request.versionId, entryCount, contentBytes: 36, archiveBytes: 400,
      encrypted: true, credentialWarning: '', portability: '',
    }));
    const host = mountIn(locale, <Shown />);
    const field = (name: string) => host.querySelector(`[data-backup="${name}"]`) as HTMLInputElement;
    field('archive-folder').click();
    await settle();
    await enter(field('passphrase'), 'uma frase longa');
    await enter(field('passphrase-again'), 'uma frase longa');
    field('export-archive').click();
    await settle();
    expect(host.querySelector('[data-backup-exported]')?.textContent).toContain(words);
  });
});

describe('the sentence of an imported archive', () => {
  // The word for the files agrees with how many were restored.
  it.each([
    ['pt-PT', 1, ': 1 ficheiro recuperado ('], ['pt-PT', 2, ': 2 ficheiros recuperados ('],
    ['en-US', 1, ': 1 file restored ('], ['en-US', 2, ': 2 files restored ('],
  ] as const)('in %s counts %d restored files as %j', async (locale, restored, words) => {
    handle('zelvo_backup_pick_archive_folder', () => ({ tokens: ['pasta-1'], labels: ['Arquivos'], revision: 4 }));
    handle('zelvo_backup_pick_archive', () => ({ tokens: ['arquivo-1'], labels: ['v.zelvoarq'], revision: 4 }));
    handle('zelvo_backup_import_archive', () => ({
      versionId: 'v000003', planId: 'plano-1', entryCount: restored, restored, contentBytes: 36, intact: true, mismatched: [],
      repairs: ['Os originais de uma importação interrompida foram repostos.'],
    }));
    const host = mountIn(locale, <Shown />);
    const field = (name: string) => host.querySelector(`[data-backup="${name}"]`) as HTMLInputElement;
    for (const name of ['import-folder', 'import-archive']) {
      field(name).click();
      await settle();
    }
    await enter(field('import-passphrase'), 'uma frase longa');
    field('import').click();
    await settle();
    expect(host.querySelector('[data-backup-imported]')?.textContent).toContain(words);
    // What a repair of an import killed earlier did is said beside the answer.
    expect([...host.querySelectorAll('[data-backup="import-repair"]')].map((line) => line.textContent))
      .toEqual(['Os originais de uma importação interrompida foram repostos.']);
  });
});

describe('a refusal of the archive', () => {
  // The page's own error line stands at its top, out of view below a version's list.
  function WithTopError() {
    const actions = useActions();
    return (
      <>
        <p data-top-error>{actions.error}</p>
        <Archive actions={actions} planId="plano-1" versionId="v000002" versionName="2" capabilities={null} />
      </>
    );
  }

  it.each([
    ['an export', 'export-failure', 'O ficheiro «grande.iso» tem mais de 256 MB e não cabe num arquivo portátil.'],
    ['an import', 'import-failure', 'A palavra-passe não abre este arquivo.'],
  ])('of %s is shown beside its button, and goes with the next try', async (_name, place, refusal) => {
    handle('zelvo_backup_pick_archive_folder', () => ({ tokens: ['pasta-1'], labels: ['Arquivos'], revision: 4 }));
    handle('zelvo_backup_pick_archive', () => ({ tokens: ['arquivo-1'], labels: ['v000002.zelvoarq'], revision: 4 }));
    let refuse = true;
    const answer = () => {
      if (refuse) throw refusal;
      return undefined as never;
    };
    handle('zelvo_backup_export_archive', answer);
    handle('zelvo_backup_import_archive', answer);
    const host = mount(<WithTopError />);
    const field = (name: string) => host.querySelector(`[data-backup="${name}"]`) as HTMLInputElement;
    for (const name of ['archive-folder', 'import-folder', 'import-archive']) {
      field(name).click();
      await settle();
    }
    await enter(field('passphrase'), 'uma frase longa');
    await enter(field('passphrase-again'), 'uma frase longa');
    await enter(field('import-passphrase'), 'uma frase longa');
    const button = place === 'export-failure' ? 'export-archive' : 'import';
    field(button).click();
    await settle();
    expect(host.querySelector(`[data-backup="${place}"]`)?.textContent).toBe(refusal);
    expect(host.querySelector('[data-top-error]')?.textContent).toBe('');

    refuse = false;
    if (button === 'export-archive') {
      await enter(field('passphrase'), 'uma frase longa');
      await enter(field('passphrase-again'), 'uma frase longa');
    } else {
      await enter(field('import-passphrase'), 'uma frase longa');
    }
    field(button).click();
    await settle();
    expect(host.querySelector(`[data-backup="${place}"]`)?.textContent).toBe('');
  });
});
