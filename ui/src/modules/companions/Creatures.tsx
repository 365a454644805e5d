// The creatures the hub knows, each with its visual slots, and the person's choice among them:
// the principal, the companions and the favourites. A projection file is imported through the
// system's file dialog and its outcome shown as the backend reported it.
import { invoke } from '../../bridge/commands';
import type { CompanionsSnapshot, CreatureView, ImportOutcome, Selection } from '../../bridge/contract';
import { useT } from '../../i18n';
import { EmptyState } from '../../shared/States';
import type { Actions } from '../../shared/use-action';
import { artName, importKind, withCompanion, withFavourite, withPrincipal } from './model';

interface Props {
  snapshot: CompanionsSnapshot;
  actions: Actions;
  onSnapshot: (snapshot: CompanionsSnapshot) => void;
}

const slots = ['palette', 'pattern', 'earOrAntenna', 'tailOrAccessory', 'baseExpression'] as const;

export function Creatures({ snapshot, actions, onSnapshot }: Props) {
  const t = useT();
  const idle = actions.busy === null;
  const importFile = () =>
    actions.run('import', async () => onSnapshot(await invoke('companions_import_projection_file')));
  const select = (selection: Selection) =>
    actions.run('select', async () => onSnapshot(await invoke('companions_select', { selection })));
  const { selection } = snapshot;
  return (
    <section class="companions-creatures" aria-labelledby="companions-creatures-title">
      <h3 id="companions-creatures-title">{t('companions.creatures.title')}</h3>
      {snapshot.storeNotice && <p class="workspace-note" role="note" data-companions="store-notice">{snapshot.storeNotice}</p>}
      <div class="row">
        <button type="button" data-companions="import" disabled={!idle} onClick={() => void importFile()}>
          {t('companions.import.run')}
        </button>
      </div>
      {snapshot.lastImport && <ImportReport outcome={snapshot.lastImport} />}
      {snapshot.creatures.length === 0 ? (
        <EmptyState text={t('companions.creatures.none')} />
      ) : (
        <table class="companions-table">
          <thead>
            <tr>
              <th scope="col">{t('companions.creature.name')}</th>
              <th scope="col">{t('companions.creature.looks')}</th>
              <th scope="col">{t('companions.creature.source')}</th>
              <th scope="col">{t('companions.selection.principal')}</th>
              <th scope="col">{t('companions.selection.companion')}</th>
              <th scope="col">{t('companions.selection.favourite')}</th>
            </tr>
          </thead>
          <tbody>
            {snapshot.creatures.map((creature) => (
              <CreatureRow key={creature.creatureId} creature={creature} selection={selection} disabled={!idle}
                onSelect={(next) => void select(next)} />
            ))}
          </tbody>
        </table>
      )}
      {snapshot.creatures.length > 0 && <p class="workspace-note" data-companions="game-words">{t('companions.gameWords')}</p>}
    </section>
  );
}

// The life stages the game gives a creature; the validation refuses any other.
const stages = ['arrival', 'baby', 'young', 'adult', 'mentor'] as const;
const isStage = (stage: string): stage is (typeof stages)[number] => (stages as readonly string[]).includes(stage);

// The body families the game gives a creature, which the page names in the person's language.
const families = ['echo', 'nimbus', 'mimo', 'tinker', 'lume'] as const;
const isFamily = (family: string): family is (typeof families)[number] => (families as readonly string[]).includes(family);

// A word that comes from the game's own data and has no name in the page's texts, shown as the
// game gives it and marked as the game's.
function GameWord({ text }: { text: string }) {
  const t = useT();
  return <i class="companions-game-word" data-game-word title={t('companions.gameWord')}>{text}</i>;
}

// The creature's family, stage and level; a family or stage the page has no name for stands
// as the game wrote it, marked as the game's word (each such word goes into the sentence as a
// marker of its own, then takes the marker's place).
const familyMarker = '\u0001';
const stageMarker = '\u0002';
const markers = new RegExp(`(${familyMarker}|${stageMarker})`);

function CreatureFacts({ creature }: { creature: CreatureView }) {
  const t = useT();
  const family = isFamily(creature.bodyFamily) ? t(`companions.family.${creature.bodyFamily}`) : familyMarker;
  const stage = isStage(creature.stage) ? t(`companions.stage.${creature.stage}`) : stageMarker;
  const gameWords: Record<string, string> = { [familyMarker]: creature.bodyFamily, [stageMarker]: creature.stage };
  const parts = t('companions.creature.facts', { family, stage, level: creature.level }).split(markers);
  return (
    <span class="companions-facts">
      {parts.map((part) => (Object.hasOwn(gameWords, part) ? <GameWord text={gameWords[part]!} /> : part))}
    </span>
  );
}

function CreatureRow({ creature, selection, disabled, onSelect }: {
  creature: CreatureView;
  selection: Selection;
  disabled: boolean;
  onSelect: (selection: Selection) => void;
}) {
  const t = useT();
  const id = creature.creatureId;
  const principal = selection.principal === id;
  const companion = selection.companions?.includes(id) ?? false;
  const favourite = selection.favourites?.includes(id) ?? false;
  return (
    <tr data-creature={id} data-principal={principal} data-companion={companion} data-favourite={favourite}>
      <th scope="row">
        <span class="companions-name">{creature.name}</span>
        <CreatureFacts creature={creature} />
      </th>
      <td>
        <dl class="companions-slots">
          {slots.map((slot) => (
            <div key={slot}>
              <dt>{t(`companions.slot.${slot}`)}</dt>
              <dd><GameWord text={artName(creature.visual[slot], slot)} /></dd>
            </div>
          ))}
        </dl>
      </td>
      <td>{t(`companions.source.${creature.source}`)}</td>
      <td>
        <input type="radio" name="companions-principal" checked={principal} disabled={disabled} data-choose="principal"
          aria-label={t('companions.selection.principalOf', { name: creature.name })}
          onChange={() => onSelect(withPrincipal(selection, id))} />
      </td>
      <td>
        <input type="checkbox" checked={companion} disabled={disabled} data-choose="companion"
          aria-label={t('companions.selection.companionOf', { name: creature.name })}
          onChange={(event) => onSelect(withCompanion(selection, id, event.currentTarget.checked))} />
      </td>
      <td>
        <input type="checkbox" checked={favourite} disabled={disabled} data-choose="favourite"
          aria-label={t('companions.selection.favouriteOf', { name: creature.name })}
          onChange={(event) => onSelect(withFavourite(selection, id, event.currentTarget.checked))} />
      </td>
    </tr>
  );
}

function ImportReport({ outcome }: { outcome: ImportOutcome }) {
  const t = useT();
  const kind = importKind(outcome);
  const merge = outcome.outcome;
  const values: Record<string, string | number> = { protocol: outcome.futureProtocol ?? '' };
  if (merge?.outcome === 'rejected') Object.assign(values, merge.reason);
  else if (merge) Object.assign(values, merge);
  return (
    <div class="companions-import" data-import={kind} role="status">
      <p>{kind === 'unreadable' ? outcome.unreadable : t(`companions.import.${kind}`, values)}</p>
      {outcome.issues.length > 0 && (
        <ul class="companions-issues">
          {outcome.issues.map((issue, index) => (
            <li key={index} data-issue={issue.code}>
              <code>{issue.path === '' ? t('companions.import.wholeFile') : issue.path}</code>
              {': '}
              {t(`companions.issue.${issue.code}`)}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
