// A new plan: the folders to protect (or the folder the files app handed over) and the
// destination chosen in the system's dialog, a name, exclusions and whether it is kept; what a
// backup does and does not promise stands beside it.
// The definition carries the revision of the folders' choice, and its answer says what the plan
// covers and what it was granted.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { BackupCapabilities, PickedItems, PlanPersistence, PlanSummary } from '../../bridge/contract';
import { useT } from '../../i18n';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import { picked } from '../../shared/picked';
import type { Actions } from '../../shared/use-action';
import { Handoffs } from './Handoffs';

const persistences: PlanPersistence[] = ['saved', 'one_off'];

// The exclusions as typed, one a line, without blank lines.
export function exclusionsOf(text: string): string[] {
  return text.split('\n').map((line) => line.trim()).filter((line) => line !== '');
}

export interface NewPlanProps {
  actions: Actions;
  capabilities: BackupCapabilities | null;
  onDefined: (summary: PlanSummary) => Promise<void>;
}

export function NewPlan({ actions, capabilities, onDefined }: NewPlanProps) {
  const t = useT();
  const [sources, setSources] = useState<PickedItems | null>(null);
  const [destination, setDestination] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [exclusions, setExclusions] = useState('');
  const [persistence, setPersistence] = useState<PlanPersistence>('saved');
  const [defined, setDefined] = useState<PlanSummary | null>(null);

  const chosen = (selected: HandleSelection) => setSources({ revision: selected.revision, tokens: selected.tokens, labels: selected.labels ?? [] });
  const pickDestination = () =>
    actions.run('destination', async () => {
      const folder = await picked(invoke('zelvo_backup_pick_destination', { request: {} }));
      if (folder) setDestination(folder);
    });
  const define = () =>
    actions.run('define', async () => {
      if (!sources) return;
      const summary = await invoke('zelvo_backup_define_plan', {
        request: { name: name.trim(), exclusions: exclusionsOf(exclusions), persistence, revision: sources.revision },
      });
      setDefined(summary);
      await onDefined(summary);
    });

  return (
    <section class="backup-new" data-backup-section="new">
      <h3>{t('backup.new.title')}</h3>
      {capabilities && (
        <div class="workspace-note" data-backup="promises">
          <p>{capabilities.notASync}</p>
          <p>{capabilities.notASystemImage}</p>
          <p>{t('backup.new.limits', { plans: capabilities.maxPlans, sources: capabilities.maxSourcesPerPlan, exclusions: capabilities.maxExclusions })}</p>
          <p>{t('backup.new.preserved', { list: capabilities.preservedMetadata.join(', ') })}</p>
          <p>{t('backup.new.notPreserved', { list: capabilities.notPreservedMetadata.join(', ') })}</p>
          <dl data-backup="levels">
            {capabilities.levels.map((level) => (
              <div key={level.level}><dt>{level.label}</dt><dd>{level.sentence}</dd></div>
            ))}
          </dl>
        </div>
      )}
      <h4>{t('backup.new.sources')}</h4>
      <HandleChooser pick={() => invoke('zelvo_backup_pick_sources', { request: {} })} selection={sources} onChosen={chosen} />
      <Handoffs actions={actions} onSources={setSources} />
      <div class="actions">
        <button type="button" data-backup="pick-destination" disabled={actions.busy !== null} onClick={() => void pickDestination()}>
          {destination ? t('backup.new.destinationAgain') : t('backup.new.destination')}
        </button>
        <span data-backup="destination">{destination ? t('backup.new.destinationShown', { folder: destination }) : t('backup.new.noDestination')}</span>
      </div>
      <label>
        {t('backup.new.name')}
        <input type="text" data-backup="plan-name" value={name} onInput={(event) => setName(event.currentTarget.value)} />
      </label>
      <label>
        {t('backup.new.exclusions')}
        <textarea data-backup="exclusions" rows={3} value={exclusions} onInput={(event) => setExclusions(event.currentTarget.value)} />
      </label>
      <label>
        {t('backup.new.persistence')}
        <select data-backup="persistence" value={persistence} onChange={(event) => setPersistence(event.currentTarget.value as PlanPersistence)}>
          {persistences.map((kind) => <option key={kind} value={kind}>{t(`backup.persistence.${kind}`)}</option>)}
        </select>
      </label>
      <div class="actions">
        <button type="button" data-backup="define" disabled={!sources || !destination || name.trim() === '' || actions.busy !== null}
          onClick={() => void define()}>
          {t('backup.new.define')}
        </button>
      </div>
      {defined && (
        <p class="workspace-note" data-backup="scope">{defined.scopeSentence}</p>
      )}
    </section>
  );
}
