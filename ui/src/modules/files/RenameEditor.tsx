// The rename rules in order, with the table of names they give the chosen files: every
// change of the rules asks the backend for a preview (the plan of each one is thrown away
// until the user asks to rename).
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { RenameCheck, RenameRule } from '../../bridge/contract';
import { useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import type { FileSelection, PageActions } from './model';

const renameIssues = [
  'unchanged', 'empty_name', 'reserved_name', 'illegal_character', 'trailing_dot_or_space', 'name_too_long',
  'path_too_long', 'collides_within_batch', 'collides_with_existing', 'not_a_single_name',
] as const;
type RenameIssue = (typeof renameIssues)[number];
const isRenameIssue = (issue: string): issue is RenameIssue => (renameIssues as readonly string[]).includes(issue);

const ruleKinds: RenameRule['kind'][] = [
  'addPrefix', 'addSuffix', 'replace', 'sequence', 'normalise', 'insertModifiedDate', 'changeCase',
];

function emptyRenameRule(kind: RenameRule['kind']): RenameRule {
  switch (kind) {
    case 'addPrefix':
    case 'addSuffix':
      return { kind, text: '' };
    case 'replace':
      return { kind, from: '', to: '', all: false };
    case 'sequence':
      return { kind, pattern: '{name} {n}{ext}', start: 1, width: 2 };
    case 'normalise':
      return { kind };
    case 'insertModifiedDate':
      return { kind, position: 'prefix' };
    case 'changeCase':
      return { kind, style: 'lower' };
  }
}

function RuleFields({ rule, onChange }: { rule: RenameRule; onChange: (rule: RenameRule) => void }) {
  const t = useT();
  const text = (key: 'text' | 'from' | 'to' | 'pattern', value: string) =>
    (
      <input
        data-rename-field={key}
        aria-label={t(`files.rename.${key}`)}
        placeholder={t(`files.rename.${key}`)}
        value={value}
        onInput={(event) => onChange({ ...rule, [key]: event.currentTarget.value } as RenameRule)}
      />
    );
  const count = (key: 'start' | 'width', value: number) => (
    <input
      type="number"
      min={0}
      data-rename-field={key}
      aria-label={t(`files.rename.${key}`)}
      value={value}
      onChange={(event) => onChange({ ...rule, [key]: Math.max(0, Math.floor(Number(event.currentTarget.value) || 0)) } as RenameRule)}
    />
  );
  switch (rule.kind) {
    case 'addPrefix':
    case 'addSuffix':
      return text('text', rule.text);
    case 'replace':
      return (
        <>
          {text('from', rule.from)}
          {text('to', rule.to)}
          <label>
            <input type="checkbox" checked={rule.all} onChange={(event) => onChange({ ...rule, all: event.currentTarget.checked })} />
            {t('files.rename.all')}
          </label>
        </>
      );
    case 'sequence':
      return (
        <>
          {text('pattern', rule.pattern)}
          {count('start', rule.start)}
          {count('width', rule.width)}
        </>
      );
    case 'normalise':
      return null;
    case 'insertModifiedDate':
      return (
        <select value={rule.position} onChange={(event) => onChange({ ...rule, position: event.currentTarget.value as 'prefix' | 'suffix' })}>
          <option value="prefix">{t('files.rename.prefix')}</option>
          <option value="suffix">{t('files.rename.suffix')}</option>
        </select>
      );
    case 'changeCase':
      return (
        <select value={rule.style} onChange={(event) => onChange({ ...rule, style: event.currentTarget.value as 'lower' | 'upper' | 'title' })}>
          <option value="lower">{t('files.rename.lower')}</option>
          <option value="upper">{t('files.rename.upper')}</option>
          <option value="title">{t('files.rename.title')}</option>
        </select>
      );
  }
}

export function RenameEditor({ selection, actions }: { selection: FileSelection; actions: PageActions }) {
  const t = useT();
  const [rules, setRules] = useState<RenameRule[]>([]);
  const [check, setCheck] = useState<RenameCheck | null>(null);
  const [error, setError] = useState<string | null>(null);
  const request = { fileTokens: selection.tokens, folderToken: selection.folderToken, revision: selection.revision, rules };

  useEffect(() => {
    if (rules.length === 0) {
      setCheck(null);
      return;
    }
    let current = true;
    invoke('zelvo_files_preview_rename', { request }).then(
      (answer) => {
        void invoke('zelvo_files_discard_plan', { request: { planId: answer.plan.id } }).catch(() => {});
        if (!current) return;
        setCheck(answer.batch);
        setError(null);
      },
      (reason) => current && setError(failureText(reason)),
    );
    return () => {
      current = false;
    };
  }, [JSON.stringify(request)]);

  const rename = async () => {
    try {
      const answer = await invoke('zelvo_files_preview_rename', { request });
      actions.openPlan({
        title: t('files.plan.rename'),
        plan: answer.plan,
        destinationToken: selection.folderToken,
        totals: [{ label: t('files.rename.blocked'), value: String(answer.batch.blocked) }],
        renamed: new Map(answer.batch.rows.filter((row) => row.issue === null).map((row) => [row.before, row.after])),
      });
    } catch (reason) {
      setError(failureText(reason));
    }
  };

  const update = (index: number, rule: RenameRule) => setRules(rules.map((old, at) => (at === index ? rule : old)));
  return (
    <div class="files-rename">
      <ol>
        {rules.map((rule, index) => (
          <li key={index} data-rename-rule={index}>
            <select
              data-rename-field="kind"
              value={rule.kind}
              onChange={(event) => update(index, emptyRenameRule(event.currentTarget.value as RenameRule['kind']))}
            >
              {ruleKinds.map((kind) => (
                <option key={kind} value={kind}>{t(`files.rename.kind.${kind}`)}</option>
              ))}
            </select>
            <RuleFields rule={rule} onChange={(next) => update(index, next)} />
            <button type="button" onClick={() => setRules(rules.filter((_, at) => at !== index))}>{t('files.rules.remove')}</button>
          </li>
        ))}
      </ol>
      <button type="button" data-files="add-rename-rule" onClick={() => setRules([...rules, emptyRenameRule('addPrefix')])}>
        {t('files.rename.add')}
      </button>
      <ErrorText text={error} />
      {check && (
        <table class="files-rename-preview">
          <thead>
            <tr><th>{t('files.rename.before')}</th><th>{t('files.rename.after')}</th><th>{t('files.rename.issue')}</th></tr>
          </thead>
          <tbody>
            {check.rows.map((row) => (
              <tr key={row.id} data-rename-row={row.id} class={row.issue && row.issue !== 'unchanged' ? 'blocked' : undefined}>
                <td>{row.before}</td>
                <td>{row.after}</td>
                <td>{row.issue ? (isRenameIssue(row.issue) ? t(`files.rename.issue.${row.issue}`) : row.issue) : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <button type="button" data-files="rename" disabled={rules.length === 0} onClick={() => void rename()}>
        {t('files.action.rename')}
      </button>
    </div>
  );
}
