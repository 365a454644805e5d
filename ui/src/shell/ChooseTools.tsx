// Which modules the sidebar holds (the choice is kept in the shell's settings), with each
// module's pack and the packs the hub offers.
import type { ShellModule } from '../bridge/contract';
import { useT } from '../i18n';
import { PageHeader } from '../shared/PageHeader';
import { groupByCategory } from './catalogue';
import type { FeaturePacks } from './feature-packs';
import { PackSection, PackState } from './FeaturePacks';
import { categoryKey } from './Sidebar';

export interface ChooseToolsProps {
  modules: ShellModule[];
  tools: string[] | null;
  onChange: (tools: string[]) => void;
  packs: FeaturePacks;
}

export function ChooseTools({ modules, tools, onChange, packs }: ChooseToolsProps) {
  const t = useT();
  const chosen = tools ?? modules.filter((module) => module.selected).map((module) => module.id);
  const toggle = (id: string, on: boolean) =>
    onChange(on ? [...chosen.filter((tool) => tool !== id), id] : chosen.filter((tool) => tool !== id));
  return (
    <div class="choose-tools">
      <PageHeader title={t('choose.title')} subtitle={t('choose.hint')} />
      {groupByCategory(modules).map((group) => (
        <fieldset key={group.category} data-category={group.category}>
          <legend>{t(categoryKey(group.category))}</legend>
          {group.modules.map((module) => (
            <label key={module.id}>
              <input
                type="checkbox"
                data-tool={module.id}
                checked={chosen.includes(module.id)}
                onChange={(event) => toggle(module.id, (event.target as HTMLInputElement).checked)}
              />
              {module.name} <PackState module={module} />
            </label>
          ))}
        </fieldset>
      ))}
      <PackSection modules={modules} packs={packs} />
    </div>
  );
}
